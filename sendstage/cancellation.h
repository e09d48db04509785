// Ending a cancelled job, and the signal handlers of sendstage.
#pragma once

// Installs the handlers of the broken-pipe, continue, hang-up and termination
// signals (without SA_RESTART, so blocking calls return when one arrives) and
// the cancellation hook of sendstage_state.h. A termination signal runs
// cancel_job(CancelCause::Terminated, ...) at the next cancellation point and
// ends the process with its exit status.
void installSignalHandlers();

// Why a job is cancelled.
enum class CancelCause {
  Terminated,          // the termination signal: CUPS cancels the job
  LostConnection,      // the printer stopped answering
  ByPrinter,           // the printer cancelled the job
  FingerprintRefused,  // the printer refused the fingerprint six times
  NoChannel,           // the job channel could not be set up
};

// Removes the channel, tells the printer, writes the cancellation tail of the
// print log (naming the printer as a cause when printerCancelled), removes
// the job's leftover pages, runs the cancel program and asks CUPS to cancel
// the job. Returns the exit status: 0, or 1 when the cancellation did not
// come from CUPS and CUPS did not take it (an ERROR line says so; the job must
// not show as completed). A failure as cause gets its ERROR line too. A
// termination signal that arrives meanwhile ends the process the short way.
int cancel_job(CancelCause cause, bool printerCancelled);
