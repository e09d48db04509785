// The three end stages of a job, always entered in this order from wherever
// the flow enters them.
#pragma once

class ParsedOptions;

// Removes the job channel and ends the job at the printer.
void LoopEndOfPage();
// Unlocks the printer (lockResult as CheckLockPrinter gave it; copies 0 when never learnt).
void LoopUnlockPrinter(int lockResult, int copies);
// Clears the state, writes the print log tail (or cancels the job when the
// printer cancelled it or stopped answering) and reports the printer ready.
[[noreturn]] void LoopEndJob(ParsedOptions& options);
