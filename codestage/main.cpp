// codestage: the CUPS filter that turns each page file of a job into a JBIG
// plane file, one child process per page.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cancellation.h"
#include "chain_without_sender.h"
#include "codestage_job.h"
#include "cups_log.h"
#include "device_uri.h"
#include "job_end.h"
#include "job_options.h"
#include "page_loop.h"
#include "threshold_tables.h"
#include "watermark.h"
#include "workspace.h"

namespace {

// Only a usb:// or socket:// device can be driven; any other set device URI
// ends the job in every stage (sendstage tells CUPS why).
bool deviceCanBeDriven() {
  const char* uri = std::getenv("DEVICE_URI");
  const std::string scheme = unsupportedDeviceScheme(uri);
  if (!scheme.empty()) {
    logLine("DEBUG:[VORN-KR730DN][codestage]the device URI scheme \"%s\" cannot be driven, the job ends\n",
            scheme.c_str());
    return false;
  }
  switch (deviceTypeOf(uri)) {
    case 1: logRaw("DEBUG:[VORN-KR730DN]device_type = 1,usb job start\n"); break;
    case 2: logRaw("DEBUG:[VORN-KR730DN]device_type = 2,net job start\n"); break;
    default: break;
  }
  return true;
}

void logTime(const char* what) {
  std::time_t now = std::time(nullptr);
  char text[64] = "";
  ctime_r(&now, text);
  logLine("DEBUG:[VORN-KR730DN][codestage]%s %s", what, text);
}

// Waits for page 1, opens the job channel and converts every page; the exit
// status. Without a sendstage in the job, what it would have removed goes
// too. Throws JobStopped when the job is cancelled or over before its end.
int convertJob(CodestageJob& job) {
  const bool firstPage = waitForFirstPage(job);
  if (firstPage && job.waterMark == 1) {
    job.waterFile = loadbmpWaterMark(job.watermarkfile, &job.waterWidth, &job.waterHeight, &job.BMPbuffer);
  }
  openChannel(job);
  prepareThresholdTable(job);
  const int status = finishJob(job, firstPage ? runPageLoop(job) : PageLoopResult{});
  clearJobWithoutSender(job);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  installTerminationRecorder();
  if (!deviceCanBeDriven()) return 1;
  logTime("start time");
  // The job id names files in the workspace: only a plain number is taken.
  if (argc < 2 || !isJobIdText(argv[1])) {
    logRaw("DEBUG:[VORN-KR730DN][codestage]job id is not a number, return 0\n");
    return 0;
  }
  CodestageJob job(argv[1]);
  if (!readJobOptions(job, argc > 5 ? argv[5] : "")) return 0;

  int status = 0;
  try {
    status = convertJob(job);
  } catch (const JobStopped& stopped) {
    status = endStoppedJob(job, stopped.cause);
  }
  logTime("end time");
  return status;
}
