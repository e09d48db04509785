// The termination signal: CUPS cancels a job by sending SIGTERM.
//
// The handler only records the signal. The main process looks at it at every
// waiting point (each pause, each blocking wait, which the signal interrupts)
// and then runs the cancellation: the notice "convert-end" on the job channel,
// the codestage marker removed, the cancel program run, exit.
#pragma once

// Ignores SIGPIPE and installs the SIGTERM handler (without SA_RESTART, so
// that the signal ends any blocking wait at once).
void installTerminationHandler();

extern "C" void cancel_job(int signo);

// Runs the cancellation when a termination signal has arrived; returns
// at once otherwise.
void actOnSignal();

// Sleeps, acting on a termination signal that arrives meanwhile.
void pauseMillis(long millis);
