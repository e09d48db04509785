// The tail of this job's print log entry, written when the job ends.
#pragma once

// Normal end: pages, paper, resolution, the job's printer state, end time.
void appendNormalTail();
// Cancellation: pages, paper, resolution, end time and the causes.
void appendCancellationTail(bool cancelledByPrinter, bool signal15);
