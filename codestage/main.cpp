// codestage: the CUPS filter that turns each page file of a job into a JBIG
// plane file, one child process per page.
#include <cstdlib>
#include <ctime>
#include <string>

#include "codestage_state.h"
#include "cups_log.h"
#include "device_uri.h"
#include "job_options.h"
#include "page_loop.h"
#include "termination.h"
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

// Waits for page 1, opens the job channel and converts every page; the exit status.
int convertJob() {
  const bool firstPage = waitForFirstPage();
  if (firstPage && waterMark == 1) waterFile = loadbmpWaterMark(watermarkfile, &waterWidth, &waterHeight);
  openChannel();
  prepareThresholdTable(gammaSelect);
  return finishJob(firstPage ? runPageLoop() : LoopEnd{});
}

}  // namespace

int main(int argc, char** argv) {
  installTerminationHandler();
  if (!deviceCanBeDriven()) return 1;
  logTime("start time");
  // The job id names files in the workspace: only a plain number is taken.
  if (argc < 2 || !isJobIdText(argv[1])) {
    logRaw("DEBUG:[VORN-KR730DN][codestage]job id is not a number, return 0\n");
    return 0;
  }
  JobIdChar = argv[1];
  JobId = std::atoi(argv[1]);
  if (!readJobOptions(argc > 5 ? argv[5] : "")) return 0;

  const int status = runStoppable(convertJob);
  logTime("end time");
  return status;
}
