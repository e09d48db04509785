// The three end stages of a job, always entered in this order from wherever
// the flow enters them.
#pragma once

#include "page_loop.h"

class ParsedOptions;

// What the main flow learnt on its way to the end of the job.
struct JobCourse {
  int lockResult = 1;            // CheckLockPrinter's result: 0 locked
  bool lockUnanswered = false;   // the lock loop gave up because the printer stopped answering
  PagesEnd pages = PagesEnd::NotStarted;
  bool unlocked = true;          // false: the unlock gave up
};

// Removes the job channel and ends the job at the printer.
void LoopEndOfPage();
// Unlocks the printer (lockResult as CheckLockPrinter gave it; copies 0 when
// never learnt). False when the unlock gave up.
bool LoopUnlockPrinter(int lockResult, int copies);
// Waits for ripstage and codestage to end, removes the job's leftover pages,
// clears the state, writes the print log tail (or cancels the job when the
// printer cancelled or refused it or stopped answering) and reports the
// printer ready. Returns the exit status: 1 for a job that failed (it has had
// its ERROR line), else 0.
int LoopEndJob(ParsedOptions& options, const JobCourse& course);
