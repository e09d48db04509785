// Ghostscript's child processes: forked with SIGTERM blocked and reset in the
// child, started with execv (no shell), waited for as cancellation points,
// and ended by their owner on every way out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cancellation.h"
#include "unique_fd.h"

// A forked child that is waited for. One still running when its owner goes
// (the job stopped while it ran) is stopped and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child to end: its wait status, or -1 when it cannot be
  // waited for. Throws JobStopped when the token says stop; the child then
  // still runs, and its owner's end stops it.
  int wait(const StopToken& token);

 private:
  // SIGTERM, then SIGKILL when the child is still there after a short grace; reaped.
  void stop();
  pid_t pid_;
};

// fork() with SIGTERM blocked across it, so that the child cannot miss a
// signal meant for it: in the child the signals are reset (cancellation.h)
// before fork returns there. As fork: 0 in the child, else the child's id or -1.
pid_t forkChild();

// A pipe whose ends are closed on exec.
struct Pipe {
  UniqueFd read, write;
  bool open();
};

// Replaces the process by program with the argument list (argument 0 first).
// Returns only when that failed, with errno set.
void execProgram(const std::string& program, const std::vector<std::string>& args);

// Runs program with args, standard output into a pipe that is read to its end
// (so the child can never block on it); keeps the first headLimit bytes.
// Standard error stays ripstage's. started is false when the program could not
// be run. Every wait is a cancellation point (JobStopped; the child is stopped).
struct CapturedOutput {
  bool started = false;
  std::string head;
};
CapturedOutput runCapturingOutput(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t headLimit, const StopToken& token);
