// The tail of this job's print log entry, written when the job ends.
#pragma once

struct SendJob;

// Normal end: pages, paper, resolution, the job's printer state, end time.
void appendNormalTail(const SendJob& job);
// Cancellation: pages, paper, resolution, end time and the causes: the
// printer cancelled the job, and the computer cancelled it or the connection
// was lost.
void appendCancellationTail(const SendJob& job, bool cancelledByPrinter, bool byComputerOrLostConnection);
