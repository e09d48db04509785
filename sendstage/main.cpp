// sendstage: the CUPS filter that talks to the printer. It locks the printer,
// sends every page that codestage has coded, ends and unlocks the job, keeps
// the print log and reports the printer's state to CUPS. Exit status 0, or 1
// for a job that failed (after an ERROR line for CUPS).
#include <cstdlib>
#include <string>

#include "cancellation.h"
#include "channel_access.h"
#include "debug_line.h"
#include "end_stages.h"
#include "job_commands.h"
#include "job_options.h"
#include "page_header.h"
#include "page_loop.h"
#include "sendstage_state.h"
#include "start_up.h"

int main(int argc, char* argv[]) {
  // Start-up: log, signals, connection kind, arguments, options and PPD choices.
  makeStderrUnbuffered();
  installSignalHandlers();
  if (!readDeviceUri()) return 1;
  logStartTime();
  if (!takeArguments(argc, argv)) return 0;
  ParsedOptions options;
  if (!options.parse(argv[5])) {
    debugLine("illegal option.return 0\n");
    return 0;
  }
  readPpdChoices(argv[5]);
  cancellationPoint();  // everything the cancellation needs is known from here on

  // The job channel and the printer lock.
  if (!openJobChannel()) return cancel_job(CancelCause::NoChannel, false);
  Flag_Lock = 0;
  Flag_Unlock = 0;
  JobCourse course;
  course.lockResult = CheckLockPrinter();
  course.lockUnanswered = Flag_communication != 0;
  int copiesNumber = 0;

  if (course.lockResult == 0) {
    // Start of the job, copies and page count, the first header, the pages.
    StartOfJob();
    const std::string copies = takeCopies();
    copiesNumber = std::atoi(copies.c_str());
    if (std::atoi(takePageCount().c_str()) == 1) isDuplex = 0;
    StartPageHeader(copies.c_str(), PageSizeName.c_str());
    course.pages = sendPages(copies);
    LoopEndOfPage();
  } else {
    removeJobChannel();  // nothing of this job is printed: ripstage and codestage stop
  }
  course.unlocked = LoopUnlockPrinter(course.lockResult, copiesNumber);
  return LoopEndJob(options, course);
}
