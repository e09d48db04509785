// How a job of codestage ends before its last page: CUPS cancels it with the
// termination signal, or sendstage ends it and removes the job channel.
//
// The signal handler only records the signal. Every waiting point of the main
// process (each pause, and each blocking wait, which the signal interrupts)
// is a stop point: when the job is to stop there, it throws JobStopped, so
// that everything the waits own (the page children above all) is released on
// the way back to runStoppable, which then ends the job as its cause asks.
#pragma once

#include <functional>

enum class StopCause {
  Cancelled,  // the termination signal came
  JobOver,    // the job channel this process opened is gone: sendstage has ended the job
};

struct JobStopped {
  StopCause cause;
};

// Ignores SIGPIPE and installs the SIGTERM handler (without SA_RESTART, so
// that the signal ends any blocking wait at once).
void installTerminationHandler();

extern "C" void cancel_job(int signo);

// Throws JobStopped when a termination signal has come.
void cancellationPoint();

// Throws JobStopped when a termination signal has come or when the job
// channel that this process opened has been removed.
void stopPoint();

// Sleeps; a stop point before and after.
void pauseMillis(long millis);

// Runs body and returns its exit status. When it stops early, ends the job as
// the cause asks and returns that exit status:
// - cancelled: the notice "convert-end" put, the codestage marker removed,
//   the cancel program run; 0.
// - job over: the job's page files (none of which will be converted now) and
//   the temporary files of ended page children removed, the codestage marker
//   removed; 0.
int runStoppable(const std::function<int()>& body);
