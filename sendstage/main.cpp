// sendstage: the CUPS filter that talks to the printer. It locks the printer,
// sends every page that codestage has coded, ends and unlocks the job, keeps
// the print log and reports the printer's state to CUPS. Exit status 0, or 1
// for a job that failed (after an ERROR line for CUPS).
//
// A termination signal only stops the job's waits and commands at their next
// cancellation point (JobStopped); the job unwinds to here, and cancel_job
// ends it. Only main ends the process, by returning its exit status.
#include <cstdlib>
#include <string>

#include "cancel_job.h"
#include "cancellation.h"
#include "channel_access.h"
#include "debug_line.h"
#include "end_stages.h"
#include "job_commands.h"
#include "job_flags.h"
#include "job_options.h"
#include "page_header.h"
#include "page_loop.h"
#include "send_job.h"
#include "signal_handlers.h"
#include "start_up.h"
#include "transport.h"

namespace {

// The job from the channel's opening to its end: the lock, the start of the
// job, copies and page count, the first header, the pages, the three end
// stages. Returns the exit status.
int printJob(SendJob& job, PrinterLink& printer, ParsedOptions& options) {
  if (!openJobChannel(job)) return cancel_job(job, printer, CancelCause::NoChannel, false);
  JobCourse course(CheckLockPrinter(printer));
  noteOutcome(job, course.lockResult);

  if (course.lockResult == LockOutcome::Locked) {
    StartOfJob(printer);
    const std::string copies = takeCopies(job);
    course.copies = std::atoi(copies.c_str());
    if (std::atoi(takePageCount(job).c_str()) == 1) job.choices.isDuplex = 0;
    StartPageHeader(printer, copies.c_str(), job.choices);
    course.pages = sendPages(job, printer, copies);
    LoopEndOfPage(job, printer);
  } else {
    removeJobChannel(job);  // nothing of this job is printed: ripstage and codestage stop
  }
  course.unlocked = LoopUnlockPrinter(job, printer, course);
  return LoopEndJob(job, printer, options, course);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Start-up: signals, log, connection kind, arguments, options and PPD choices.
  // The termination signal is recorded from the very first line on, so a job
  // cancelled as soon as sendstage has started still gets its cancellation.
  installSignalHandlers();
  makeStderrUnbuffered();
  SendJob job;
  if (!readDeviceUri(job)) return 1;
  logStartTime();
  if (!takeArguments(job, argc, argv)) return 0;
  ParsedOptions options;
  if (!options.parse(argv[5])) {
    debugLine("illegal option.return 0\n");
    return 0;
  }
  readPpdChoices(job, argv[5]);

  // Everything the cancellation needs is known from here on.
  CupsLink printer(job);
  try {
    job.token.check();
    return printJob(job, printer, options);
  } catch (const JobStopped&) {
    return cancel_job(job, printer, CancelCause::Terminated, job.Flag_CancelJob != 0);
  }
}
