/*
 * Drives one print job through a chain of child programs from a single poll loop. The constructor
 * fixes the id, scratch directory and option text; start() launches the chain with arguments and
 * environment built from them; run() moves printer data through a DevicePump and feeds status
 * lines to applyLine(). The flags and counters these set decide printed() and failure(), so both
 * are asked once run() has returned. The destructor kills what remains and removes the job's
 * traces.
 */
#include "stage_job.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "app_settings.h"
#include "driver_tree.h"
#include "pappl_link.h"
#include "ppd_options.h"
#include "stage_job_id.h"
#include "status_line.h"

namespace {

// How long the stages may take to end after SIGTERM (sendstage still tells
// the printer, which can take several reply time-outs) before they are killed.
constexpr auto kStopGrace = std::chrono::seconds(60);
// Longest wait of one pass in run(): a cancellation and the kill deadline wake no descriptor, so
// this timeout is what gets them noticed.
constexpr int kPollMs = 100;

void deleteOptions(pappl_pr_options_t* options) { papplJobDeletePrintOptions(options); }

}  // namespace

// Initialisation follows the declaration order in the class, so stageJobId_ is ready when tempDir_
// uses it. Id 1000230000 gives "tmp/job-1000230000" directly after driverTree, which must
// therefore end in a slash.
StageJob::StageJob(pappl_job_t* job, pappl_device_t* device)
    : job_(job),
      printer_(papplJobGetPrinter(job)),
      device_(device),
      stageJobId_(allocateStageJobId()),
      workspace_(treeWorkspace(appSettings().driverTree)),
      tempDir_(appSettings().driverTree + "tmp/job-" + stageJobId_),
      options_(papplJobCreatePrintOptions(job, 0, false), deleteOptions) {
  mkdir(tempDir_.c_str(), 0700);
  ppdOptions_ = ppdOptionsText(jobSettingsOf(*options_));
  papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The stages print this job as job %s with \"%s\".", stageJobId_.c_str(),
              ppdOptions_.c_str());
}

StageJob::~StageJob() { cleanUp(); }

// Null user and title are replaced because a std::string cannot be built from a null pointer; a
// copies value of 0 is passed as "1".
std::vector<std::string> StageJob::filterArguments() const {
  const char* user = papplJobGetUsername(job_);
  const char* title = papplJobGetName(job_);
  return {papplPrinterGetName(printer_),
          stageJobId_,
          user != nullptr ? user : "anonymous",
          title != nullptr ? title : "untitled",
          std::to_string(options_->copies > 0 ? options_->copies : 1),
          ppdOptions_};
}

std::vector<std::string> StageJob::stageEnvironment(const std::string& contentType) const {
  const AppSettings& settings = appSettings();
  const char* uri = papplPrinterGetDeviceURI(printer_);
  return {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "LANG=C",
      "CHARSET=utf-8",
      std::string("PRINTER=") + papplPrinterGetName(printer_),
      "PPD=" + settings.ppdFile,
      std::string("DEVICE_URI=") + (uri != nullptr ? uri : ""),
      "CONTENT_TYPE=" + contentType,
      "FINAL_CONTENT_TYPE=application/vnd.vornlaser-printer",
      "VORNLASER_INSTALL_DIR=" + settings.driverTree,
      "TMPDIR=" + tempDir_,
      // sendstage asks the scheduler to cancel a cancelled job; the app ends
      // its jobs itself, so that request goes to no scheduler at all.
      "CUPS_SERVER=" + tempDir_ + "/no-scheduler",
  };
}

bool StageJob::start(const std::vector<std::string>& programs, int documentFd, const std::string& contentType) {
  ChainSpec spec;
  spec.programs = programs;
  spec.documentFd = documentFd;
  spec.args = filterArguments();
  spec.env = stageEnvironment(contentType);
  std::string why;
  if (!chain_.start(spec, why)) {
    errorText_ = "The driver's stages could not be started: " + why + ", most likely the driver is not installed.";
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", errorText_.c_str());
    return false;
  }
  started_ = true;
  return true;
}

void StageJob::run() {
  if (!started_) return;
  PapplPrinterLink link(device_, papplPrinterGetDeviceID(printer_));
  DevicePump pump(link, chain_.printerData(), chain_.sideChannel(), chain_.backChannel());
  std::chrono::steady_clock::time_point stopDeadline{};

  for (;;) {
    // poll() skips negative descriptors. An ended pipe would otherwise report its hang-up on every
    // pass and make the loop spin.
    pollfd fds[3] = {{chain_.statusLines(), POLLIN, 0},
                     {pump.printerDataEnded() ? -1 : chain_.printerData(), POLLIN, 0},
                     {pump.sideChannelEnded() ? -1 : chain_.sideChannel(), POLLIN, 0}};
    if (statusEnded_) fds[0].fd = -1;
    // An interrupted wait leaves each revents at 0, so the pass just goes on to the checks below.
    if (poll(fds, 3, kPollMs) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) readStatus();
    if (fds[1].revents != 0) pump.onPrinterData();
    if (fds[2].revents != 0) pump.onSideChannel();

    const int pages = pump.pagesEnded();
    // pagesEnded() is a running total, while PAPPL adds the number it is given: going from 3 to 5
    // pages reports 2.
    if (pages > pagesEnded_) {
      if (countsImpressions_) papplJobSetImpressionsCompleted(job_, pages - pagesEnded_);
      pagesEnded_ = pages;
    }
    // cancelSent_ lets SIGTERM go out and the deadline be set only once. The loop keeps pumping
    // afterwards, so the stages can still talk to the printer while they stop.
    if (!cancelSent_ && papplJobIsCanceled(job_)) {
      papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Cancelling the stages (SIGTERM), as the job was cancelled.");
      chain_.signalAll(SIGTERM);
      cancelSent_ = true;
      stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
    }
    if (cancelSent_ && std::chrono::steady_clock::now() > stopDeadline) {
      papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The stages did not end after SIGTERM; killing them.");
      chain_.signalAll(SIGKILL);
    }
    // Ended stages may leave unread bytes in their pipes. Leaving on allEnded() alone could lose a
    // last error line or the end of the printer data.
    if (chain_.allEnded() && statusEnded_ && pump.printerDataEnded()) break;
  }
  deviceFailed_ = pump.deviceFailed();
  papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The stages ended (%s); %d page(s), %lld bytes sent to the printer.",
              chain_.endSummary().c_str(), pagesEnded_, pump.bytesSent());
}

void StageJob::readStatus() {
  char area[4096];
  ssize_t n;
  do {
    n = read(chain_.statusLines(), area, sizeof area);
  } while (n < 0 && errno == EINTR);
  // End of pipe and a failed read are treated alike: a last line without a newline is still
  // applied.
  if (n <= 0) {
    statusEnded_ = true;
    if (!pendingStatus_.empty()) applyLine(pendingStatus_);
    pendingStatus_.clear();
    return;
  }
  pendingStatus_.append(area, static_cast<std::size_t>(n));
  LineSplitter lines;
  lines.feed(pendingStatus_.data(), pendingStatus_.size());
  // rest() leaves its argument untouched when nothing is left over, so without this clear the
  // lines applied below would be applied again on the next read.
  pendingStatus_.clear();
  std::string line;
  while (lines.next(line)) applyLine(line);
  lines.rest(pendingStatus_);
}

void StageJob::applyLine(const std::string& text) {
  const StatusLine line = parseStatusLine(text);
  switch (line.kind) {
    case StatusLine::Kind::Debug:
    case StatusLine::Kind::Other:
      papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
      return;
    case StatusLine::Kind::Error:
      // The latest error replaces earlier ones. A non-empty text makes printed() false even if
      // every stage exits with status 0.
      errorText_ = line.text;
      papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", line.text.c_str());
      papplJobSetMessage(job_, "%s", line.text.c_str());
      return;
    case StatusLine::Kind::StateAdd:
      // sendstage's standard keyword beside a text: the text is the message,
      // and the conditions are kept by their texts.
      if (isStandardReasonKeyword(line.text)) {
        papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
        return;
      }
      // Compares the whole text after the prefix ("print job deleted"); the flag makes printed()
      // false.
      if (line.text == "打印任务已删除") cancelledAtPrinter_ = true;
      [[fallthrough]];
    case StatusLine::Kind::Info:
    case StatusLine::Kind::Warning:
      papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", text.c_str());
      papplJobSetMessage(job_, "%s", line.text.c_str());
      break;
    case StatusLine::Kind::StateRemove:
      papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
      break;
  }
  if (conditions_.apply(line)) showReasons();
}

void StageJob::showReasons() {
  const pappl_preason_t now = conditions_.reasons();
  // The last argument withdraws managed reasons that no longer hold and leaves others alone: with
  // managed bits 111 and now 010, it is 101.
  papplPrinterSetReasons(printer_, now, managedReasons() & ~now);
}

bool StageJob::printed() const {
  return started_ && !cancelSent_ && !cancelledAtPrinter_ && !deviceFailed_ && errorText_.empty() &&
         pagesEnded_ > 0 && chain_.allSucceeded();
}

// The first match wins, from the most specific cause to the most general. A cancellation made in
// the app has no text here; cancelled() tells of it.
std::string StageJob::failure() const {
  if (!errorText_.empty()) return errorText_;
  if (cancelledAtPrinter_) return "The job was cancelled at the printer.";
  if (deviceFailed_) return "The printer could not be written to, most likely it was switched off or disconnected.";
  if (pagesEnded_ == 0) return "No page reached the printer, most likely the document has no printable page.";
  return "A stage of the driver failed (" + chain_.endSummary() + ").";
}

void StageJob::cleanUp() {
  chain_.signalAll(SIGKILL);  // only what still runs; normally nothing
  chain_.allEnded();
  if (conditions_.clear()) showReasons();
  const int removed = removeJobLeftovers(workspace_, stageJobId_);
  if (removed > 0) papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Removed %d leftover(s) of the job.", removed);
  // With an error_code a failed removal does not throw, which matters because this runs inside the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}
