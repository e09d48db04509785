// The three end stages of a job, always entered in this order from wherever
// the flow enters them.
#pragma once

#include "job_commands.h"
#include "page_loop.h"
#include "printer_link.h"
#include "send_job.h"

class ParsedOptions;

// What the main flow learnt on its way to the end of the job.
struct JobCourse {
  explicit JobCourse(LockOutcome lock) : lockResult(lock) {}

  LockOutcome lockResult;  // how the lock loop ended
  int copies = 0;          // the copies number, 0 until taken
  PagesEnd pages = PagesEnd::NotStarted;
  bool unlocked = true;  // false: the unlock gave up
};

// The first end stage, entered once the page loop is over (it ends the job,
// not a page: that is CheckEndOfPage): removes the job channel and sends the
// end of the job to the printer.
void LoopEndOfPage(SendJob& job, PrinterLink& printer);
// Unlocks the printer. False when the unlock gave up.
bool LoopUnlockPrinter(SendJob& job, PrinterLink& printer, const JobCourse& course);
// Waits for ripstage and codestage to end, removes the job's leftover pages,
// clears the state, writes the print log tail (or cancels the job when the
// printer cancelled or refused it or stopped answering) and reports the
// printer ready. Returns the exit status: 1 for a job that failed (it has had
// its ERROR line), else 0.
int LoopEndJob(SendJob& job, PrinterLink& printer, ParsedOptions& options, const JobCourse& course);
