// How a job of codestage ends before its last page. CUPS cancels it with the
// termination signal, or sendstage ends it and removes the job channel. The
// waits of the main process then throw JobStopped (common/cancellation.h);
// everything they own, the page children above all, is released on the way
// back to main, which runs the steps below for the cause and returns.
#pragma once

#include "cancellation.h"
#include "codestage_job.h"

// The cancellation of codestage, run once a termination signal has stopped
// the job: logs "signal int = 15", puts the notice "convert-end" when the
// channel is open, removes the codestage marker and runs the cancel program.
// Returns the exit status, 0.
int cancel_job(CodestageJob& job);

// The job channel is gone: removes the job's page files (none of which will
// be converted now), the temporary files of ended page children and the
// codestage marker. Returns the exit status, 0.
int leaveEndedJob(const CodestageJob& job);

// The steps for the cause; the exit status.
int endStoppedJob(CodestageJob& job, StopCause cause);
