// Cancellation, the same in the three stages.
//
// CUPS cancels a job by sending SIGTERM to each of its filters. A stage's
// handler only records the signal (async-signal-safe, nothing else). The
// stage's loops and waits consult a StopToken at their cancellation points;
// when it says stop they throw JobStopped, which unwinds the stage back to its
// main line, every file, descriptor, child and IPC handle on the way being
// released by its owner. There the stage runs its own cancellation steps (the
// cancel program, sendstage's printer commands and print-log tail, ...), and
// main, which alone ends the process, returns the exit status.
//
// A stage that had the job channel open also stops when sendstage has
// removed it (the job is over): its token is given that test.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

// Why a stage stops before its job's end.
enum class StopCause {
  Cancelled,  // a termination signal came
  JobOver,    // the job channel is gone: sendstage has ended the job
};

struct JobStopped {
  StopCause cause;
};

// Installs the recorder of SIGTERM: it counts the signal and writes one byte
// into a pipe of its own, nothing else. No SA_RESTART, so that the signal ends
// a blocking call (EINTR); SIGTERM stays blocked while the recorder runs.
void installTerminationRecorder();

// Termination signals recorded so far in this process.
long terminationSignals();

// The read end of the recorder's pipe: readable once a signal has been
// recorded and until the signals are answered. A wait that polls it beside
// its own descriptor cannot miss a signal that came just before it blocked.
// -1 before the recorder is installed.
int terminationFd();

// What the loops and waits of a stage consult.
class StopToken {
 public:
  StopToken() = default;
  // jobOver: asked at every check; true once the job is over for this stage.
  explicit StopToken(std::function<bool()> jobOver) : jobOver_(std::move(jobOver)) {}

  // A termination signal that has not been answered yet.
  bool cancelled() const;
  // Why to stop now, if at all; a termination signal comes first.
  std::optional<StopCause> stopCause() const;
  // Throws JobStopped when stopCause() says so.
  void check() const;
  // The signals recorded so far count as answered (by the cancellation that
  // runs now); only a later one makes cancelled() true again.
  void answerSignals();

 private:
  std::function<bool()> jobOver_;
  long answered_ = 0;
};

// Sleeps for duration, ending at once when a termination signal comes;
// checks the token before and after. Throws JobStopped.
void pauseFor(const StopToken& token, std::chrono::milliseconds duration);

// Waits at most timeout until fd is readable (POLLIN, or its end: POLLHUP);
// true when it is. A termination signal ends the wait at once. Throws JobStopped.
bool waitReadable(int fd, const StopToken& token, std::chrono::milliseconds timeout);

// Waits for the child pid to end and returns its wait status (-1 when it
// cannot be waited for, errno set). Checks the token while it waits; when the
// token says stop the child is left running (its owner ends it) and
// JobStopped is thrown.
int waitChild(pid_t pid, const StopToken& token);

// Blocks SIGTERM for its lifetime: state a child or a clean-up needs is never
// seen half written, and a child is never forked without its id on record.
class TerminationBlock {
 public:
  TerminationBlock();
  ~TerminationBlock();
  TerminationBlock(const TerminationBlock&) = delete;
  TerminationBlock& operator=(const TerminationBlock&) = delete;

 private:
  sigset_t previous_;
};

// In a freshly forked child, before its work or exec: SIGTERM back to its
// default action and unblocked, so that a child ends when it is told to and
// never runs its parent's cancellation. (Other dispositions, such as an
// ignored SIGPIPE, are inherited unchanged.)
void resetSignalsInChild();
