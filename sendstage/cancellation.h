// Ending a cancelled job, and the signal handlers of sendstage.
#pragma once

// Installs the handlers of the broken-pipe, continue, hang-up and termination
// signals (without SA_RESTART, so blocking calls return when one arrives) and
// the cancellation hook of sendstage_state.h.
void installSignalHandlers();

// Removes the channel, tells the printer, writes the cancellation tail of the
// print log, runs the cancel program and asks CUPS to cancel the job. Never returns.
[[noreturn]] void cancel_job(int signalNumber);
