// A CUPS filter for the protocol tests: runs the printer commands named in
// PROTOCOL_STEPS over the real printer link, one after another, notes their
// outcomes in the job's flags the way sendstage's main loop does, and reports
// each result and the flags on standard error as
//   "PROBE:<step> result=<r> lock=<Flag_Lock> cancel=<Flag_CancelJob> comm=<Flag_communication> resend=<Flag_ResendJob>"
//
// Steps (comma separated):
//   lock               CheckLockPrinter(): result 0 locked, 1 gave up
//   status             Status(): result the status class, -1 when unanswered
//   checkstatus[:<s>]  CheckStatus(), waiting at most s seconds when given
//   unlock:<copies>[:<s>]  CheckUnlockPrinter(after the last lock step, copies),
//                      waiting at most s seconds when given; result 0 when it ended, 1 when it gave up
//   cancel             CancelJobOK(): result 0 confirmed, 1 not
//   send:<path>        send_jbigdata(path, black plane, size of the file): result 0 or 3
//   endofpage          CheckEndOfPage()
//   resend:<0|1>       sets Flag_ResendJob
//   startofjob, endofjob, header:<copies>:<page size>
//
// Arguments as cupsd gives them to every filter: queue job user title copies options [file].
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cancellation.h"
#include "cups_log.h"
#include "device_uri.h"
#include "install_paths.h"
#include "job_commands.h"
#include "job_flags.h"
#include "page_header.h"
#include "raster_transfer.h"
#include "send_job.h"
#include "transport.h"

namespace {

void ignoreHangup(int) {}

// Like sendstage: a hang-up is only noted, and blocking calls are not restarted.
void installHangupHandler() {
  struct sigaction action {};
  action.sa_handler = ignoreHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
}

void report(const SendJob& job, const std::string& step, int result) {
  logLine("PROBE:%s result=%d lock=%d cancel=%d comm=%d resend=%d\n", step.c_str(), result, job.Flag_Lock,
          job.Flag_CancelJob, job.Flag_communication, job.Flag_ResendJob);
}

std::chrono::milliseconds secondsArgument(const std::string& text) {
  return std::chrono::milliseconds(static_cast<long long>(std::atof(text.c_str()) * 1000));
}

long long fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs one step; false for a step it does not know.
bool runStep(SendJob& job, PrinterLink& link, const std::string& step, LockOutcome& lockResult) {
  const std::string name = step.substr(0, step.find(':'));
  const std::string arg = step.find(':') == std::string::npos ? std::string() : step.substr(step.find(':') + 1);
  int result = 0;
  if (name == "lock") {
    lockResult = CheckLockPrinter(link);
    noteOutcome(job, lockResult);
    result = lockResult == LockOutcome::Locked ? 0 : 1;
  } else if (name == "status") {
    const Reply reply = Status(link);
    noteOutcome(job, answerNews(reply));
    result = reply.answered ? static_cast<int>(reply.statusClass) : -1;
  } else if (name == "checkstatus") {
    noteOutcome(job, arg.empty() ? CheckStatus(link) : CheckStatus(link, secondsArgument(arg)));
  } else if (name == "unlock") {
    const std::size_t colon = arg.find(':');
    const int copies = std::atoi(arg.substr(0, colon).c_str());
    const bool locked = lockResult == LockOutcome::Locked;
    const bool cancelled = job.Flag_CancelJob != 0;
    const UnlockEnd end = colon == std::string::npos
                              ? CheckUnlockPrinter(link, locked, copies, cancelled)
                              : CheckUnlockPrinter(link, locked, copies, cancelled, secondsArgument(arg.substr(colon + 1)));
    noteOutcome(job, end.news);
    result = end.released ? 0 : 1;
  } else if (name == "cancel") {
    const FlagNews news = CancelJobOK(link);
    noteOutcome(job, news);
    result = news.cancelConfirmed ? 0 : 1;
  } else if (name == "send") {
    result = static_cast<int>(send_jbigdata(link, arg, Plane::Black, fileSize(arg)));
  } else if (name == "endofpage") {
    noteOutcome(job, CheckEndOfPage(link));
  } else if (name == "resend") {
    job.Flag_ResendJob = std::atoi(arg.c_str());
  } else if (name == "startofjob") {
    StartOfJob(link);
  } else if (name == "endofjob") {
    EndOfJob(link);
  } else if (name == "header") {
    job.choices.PageSizeName = arg.find(':') == std::string::npos ? std::string() : arg.substr(arg.find(':') + 1);
    StartPageHeader(link, arg.substr(0, arg.find(':')).c_str(), job.choices);
  } else {
    return false;
  }
  report(job, name, result);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  installHangupHandler();
  installTerminationRecorder();
  if (argc < 6) {
    logLine("PROBE:usage printer job user title copies options [file]\n");
    return 1;
  }
  SendJob job;
  job.PrinterName = argv[0];
  job.JobIdChar = argv[1];
  job.JobId = std::atoi(argv[1]);
  job.PrinterStateFilePth = installPath("PrinterState_ravlen");
  job.DuplexFlagInfoFilePth = installPath("duplexFlagInfo_ravlen");
  job.PrintLogPth = installPath("ravlen_print_log");
  job.device_type = deviceTypeOf(std::getenv("DEVICE_URI"));
  CupsLink link(job);

  const char* steps = std::getenv("PROTOCOL_STEPS");
  std::istringstream list(steps != nullptr ? steps : "");
  LockOutcome lockResult = LockOutcome::FingerprintRefused;  // no lock step yet: never locked
  for (std::string step; std::getline(list, step, ',');) {
    if (!runStep(job, link, step, lockResult)) {
      logLine("PROBE:unknown step %s\n", escapeControl(step).c_str());
      return 1;
    }
  }
  logLine("PROBE:done\n");
  return 0;
}
