// codestage: the CUPS filter that turns each page file of a job into a JBIG
// plane file, one child process per page.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codestage_state.h"
#include "cups_log.h"
#include "job_options.h"
#include "page_loop.h"
#include "termination.h"
#include "threshold_tables.h"
#include "watermark.h"
#include "workspace.h"

namespace {

void logDeviceType() {
  const char* uri = std::getenv("DEVICE_URI");
  if (!uri) return;
  if (std::strstr(uri, "usb://")) {
    logRaw("DEBUG:[VORN-KR730DN]device_type = 1,usb job start\n");
  } else if (std::strstr(uri, "socket://")) {
    logRaw("DEBUG:[VORN-KR730DN]device_type = 2,net job start\n");
  }
}

void logTime(const char* what) {
  std::time_t now = std::time(nullptr);
  char text[64] = "";
  ctime_r(&now, text);
  logLine("DEBUG:[VORN-KR730DN][codestage]%s %s", what, text);
}

}  // namespace

int main(int argc, char** argv) {
  installTerminationHandler();
  logDeviceType();
  logTime("start time");
  // The job id names files in the workspace: only a plain number is taken.
  if (argc < 2 || !isJobIdText(argv[1])) {
    logRaw("DEBUG:[VORN-KR730DN][codestage]job id is not a number, return 0\n");
    return 0;
  }
  JobIdChar = argv[1];
  JobId = std::atoi(argv[1]);
  if (!readJobOptions(argc > 5 ? argv[5] : "")) return 0;

  const bool firstPage = waitForFirstPage();
  if (firstPage && waterMark == 1) waterFile = loadbmpWaterMark(watermarkfile, &waterWidth, &waterHeight);
  openChannel();
  prepareThresholdTable(gammaSelect);

  const int n = firstPage ? runPageLoop() : 1;
  logRaw("DEBUG:[VORN-KR730DN][codestage]LoopEndOfPage is here!\n");
  finishJob(n);
  logTime("end time");
  return 0;
}
