/*
 * Turns PAPPL's raster callbacks into the page files, markers and channel messages that codestage
 * works from. The callbacks share one RasterJob, which rasterStartJob creates and stores as the
 * job's data and rasterEndJob takes back and destroys. A second thread runs the stage programs
 * while the callbacks write pages. Order matters: the log head, markers and first numbers are in
 * place before the programs start, and the last marker goes before the thread is joined.
 */
#include "raster_job.h"

#include <cstring>
#include <memory>
#include <thread>

#include "app_settings.h"
#include "cancel_program.h"
#include "device_uri.h"
#include "driver_tree.h"
#include "install_paths.h"
#include "job_channel.h"
#include "page_file_writer.h"
#include "page_geometry.h"
#include "job_options.h"
#include "ppd_options.h"
#include "print_log.h"
#include "stage_job.h"
#include "workspace.h"

namespace {

// The page raster ripstage renders a document without a bounding box at, on
// this paper at this resolution.
Raster pageRasterOf(const JobSettings& settings) {
  RenderSettings render;
  render.verbose = 0;
  // Resolution and paper come from the PPD choices, not the raw IPP values, so a setting outside
  // the tables still gives a page size, that of A4 or 600dpi.
  render.dpi = scaledDpi(resolutionChoiceOf(ppdResolution(settings).c_str(), 2), 1);
  const Box box = defaultBox(ppdPageSize(settings));
  return computeSizeRes(computeOrientation(box, render), box, render);
}

// PAPPL makes the copies of an image itself (one page each); the printer
// makes those of a raster document, as it does for a PDF.
bool printerMakesCopies(pappl_job_t* job) {
  const char* format = papplJobGetFormat(job);
  // A job without a format counts as an image here; the null test has to come before strcmp.
  return format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

class RasterJob {
 public:
  RasterJob(pappl_job_t* job, pappl_device_t* device) : job_(job), stages_(job, device) {
    stages_.setCountsImpressions(false);
  }
  ~RasterJob() {
    // Destroying a joinable std::thread would end the process, and the thread uses this object's
    // members, so it must have finished before they go.
    if (runner_.joinable()) runner_.join();
  }

  bool start(const pappl_pr_options_t& options);
  bool startPage();
  void writeLine(const pappl_pr_options_t& options, const unsigned char* line);
  bool endPage();
  bool end();

 private:
  void writePrintLogHead(int copies);
  void announce(int kind, long long value, bool create);
  void playCancelledRipstage();

  pappl_job_t* job_;
  // Used from both threads after start(): the runner is inside run() while the callbacks ask for
  // the workspace and job id.
  StageJob stages_;
  std::thread runner_;
  Raster raster_;
  // Null between pages; writeLine and endPage rely on that to recognise a call outside a page.
  std::unique_ptr<PageFileWriter> page_;
  // Counts finished pages only.
  int pagesWritten_ = 0;
  // Stays false when start() did not know the number of pages; end() then announces the number
  // written.
  bool pageCountAnnounced_ = false;
};

void RasterJob::writePrintLogHead(int copies) {
  const std::vector<std::string> args = stages_.filterArguments();
  PrintLogHead head;
  head.printerName = args[0];
  head.jobId = args[1];
  head.user = args[2];
  head.title = args[3];
  head.copies = std::to_string(copies);
  head.deviceType = deviceTypeOf(papplPrinterGetDeviceURI(papplJobGetPrinter(job_)));
  ::writePrintLogHead(head, treePrintLog(appSettings().driverTree));
}

// Puts one number on the job's channel, creating the channel first when asked;
// the attachment ends with the call.
void RasterJob::announce(int kind, long long value, bool create) {
  // The channel is keyed by the stage job id read as a number, so each call for this job reaches
  // the same channel.
  const int key = std::atoi(stages_.stageJobId().c_str());
  JobChannel channel;
  const int result = create ? channel.initsender_jid(RIPSTAGE_TAG, key) : channel.initreceiver_jid(RIPSTAGE_TAG, key);
  // A channel that cannot be opened is logged and the number dropped; the job itself goes on.
  if (result != 1) {
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The job channel of job %s cannot be opened.", stages_.stageJobId().c_str());
    return;
  }
  channel.produce(std::to_string(value).c_str(), kind, RIPSTAGE_TAG);
}

bool RasterJob::start(const pappl_pr_options_t& options) {
  const JobSettings settings = jobSettingsOf(options);
  raster_ = pageRasterOf(settings);
  // For an image this is 1 whatever was asked, because its copies arrive as pages of their own;
  // the printer would otherwise multiply them again. With 3 copies, PWG raster gives 3 and JPEG
  // gives 1.
  const int copies = printerMakesCopies(job_) && options.copies > 1 ? options.copies : 1;
  writePrintLogHead(copies);
  const std::string& workspace = stages_.workspace();
  checkTmpfile(workspace.c_str());
  createPipeFile_jid(stages_.stageJobId().c_str(), workspace.c_str());
  // The first announcement creates the channel, so it must precede the others, which only attach
  // to it.
  announce(KIND_COPIES, copies, true);
  const int pages = papplJobGetImpressions(job_);
  if (pages > 0) {
    // Counts the pages that will arrive as page files. One image in 3 copies gives 1 x 3 = 3,
    // while a 3-page raster document in 2 copies stays at 3, since the printer repeats it.
    announce(KIND_PAGES, printerMakesCopies(job_) ? pages : pages * copies, false);
    pageCountAnnounced_ = true;
  }
  // One number serves the whole job, because each page file is made at raster_'s size whatever the
  // size of the incoming raster.
  announce(KIND_SIZE, static_cast<long long>(pageFileSize(raster_.width, raster_.height)), false);
  papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Pages are written as %ux%u page files at %u dpi.", raster_.width,
              raster_.height, raster_.xres);

  const std::string& dir = appSettings().filterDir;
  // There is no document to read, hence -1: the pages reach codestage as files in the workspace.
  if (!stages_.start({dir + "/codestage", dir + "/sendstage"}, -1, papplJobGetFormat(job_))) return false;
  // run() needs its own thread because the callbacks must return to PAPPL for the next lines. The
  // thread keeps this pointer, so the object may not move or be destroyed before the join.
  runner_ = std::thread([this] { stages_.run(); });
  return true;
}

bool RasterJob::startPage() {
  if (papplJobIsCanceled(job_)) return false;
  // Page files are numbered from 1: after two finished pages the next is number 3.
  const std::string path = pageFilePath(stages_.workspace(), stages_.stageJobId(), pagesWritten_ + 1);
  page_ = std::make_unique<PageFileWriter>(path, raster_.width, raster_.height);
  if (!page_->ok()) {
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The page file %s cannot be written.", path.c_str());
    return false;
  }
  return true;
}

void RasterJob::writeLine(const pappl_pr_options_t& options, const unsigned char* line) {
  if (!page_) return;
  const LineKind kind = options.header.cupsColorSpace == CUPS_CSPACE_K ? LineKind::Black : LineKind::Gray;
  // cupsWidth is the width of PAPPL's line and may differ from raster_.width; writeRow evens out
  // the difference.
  page_->writeRow(line, options.header.cupsWidth, kind);
}

bool RasterJob::endPage() {
  if (!page_) return false;
  // finish() comes before the reset because its result tells whether the complete page reached the
  // file; only then does the page count.
  const bool written = page_->finish();
  page_.reset();
  if (written) ++pagesWritten_;
  return written;
}

// ripstage's part in a cancellation: its marker goes and the cancel program runs.
void RasterJob::playCancelledRipstage() {
  runCancelProgram(appSettings().driverTree, stages_.workspace(), stages_.stageJobId());
}

bool RasterJob::end() {
  // A page that was begun but not ended is given up here and not counted.
  page_.reset();
  // Announces at least 1, even if no page was finished.
  if (!pageCountAnnounced_) announce(KIND_PAGES, pagesWritten_ > 0 ? pagesWritten_ : 1, false);
  // No further page file: codestage ends its page loop after the last one.
  deletePipeFile_jid(stages_.stageJobId().c_str(), stages_.workspace().c_str());
  if (papplJobIsCanceled(job_)) playCancelledRipstage();
  // Joined only after the count is announced and the marker removed: codestage would otherwise go
  // on expecting pages, and the join could wait for it without end.
  if (runner_.joinable()) runner_.join();
  // The outcome is read after the join, when run() has finished with it.
  if (stages_.cancelled() || stages_.printed()) return true;
  papplJobSetMessage(job_, "%s", stages_.failure().c_str());
  papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", stages_.failure().c_str());
  return false;
}

RasterJob* rasterJobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

}  // namespace

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  auto raster = std::make_unique<RasterJob>(job, device);
  // PAPPL ends the job without the end-of-job callback when this fails.
  if (!raster->start(*options)) return false;
  // From here the job's data owns the object. After a failed start the unique_ptr destroys it
  // instead and the data is left unset.
  papplJobSetData(job, raster.release());
  return true;
}

bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  (void)options;
  (void)device;
  (void)page;
  RasterJob* raster = rasterJobOf(job);
  return raster != nullptr && raster->startPage();
}

bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line) {
  (void)device;
  (void)y;
  RasterJob* raster = rasterJobOf(job);
  // A write error does not show here: the page writer remembers it and rasterEndPage returns it.
  if (raster != nullptr) raster->writeLine(*options, line);
  return true;
}

bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  (void)options;
  (void)device;
  (void)page;
  RasterJob* raster = rasterJobOf(job);
  return raster != nullptr && raster->endPage();
}

bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  (void)device;
  // Takes ownership back, so the object is destroyed on return; clearing the job's data leaves no
  // pointer to it behind.
  std::unique_ptr<RasterJob> raster(rasterJobOf(job));
  papplJobSetData(job, nullptr);
  return raster != nullptr && raster->end();
}
