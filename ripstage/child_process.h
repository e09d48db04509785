// Ghostscript child processes: started with fork and execv (no shell), their
// id on record in ghostscriptPid while they run, so that the termination
// handler can end them, and always waited for.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "unique_fd.h"

// A forked child that is waited for; one still running when its owner goes is killed first.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child (retrying when interrupted); its wait status, or -1 when the wait failed.
  int wait();

  enum class WaitEnd { Ended, GaveUp, Failed };
  // Waits for the child, asking giveUp() every pollMs milliseconds whether to
  // stop waiting. Ended: status holds the wait status; GaveUp: the child still
  // runs; Failed: the wait failed.
  WaitEnd waitUnless(const std::function<bool()>& giveUp, int pollMs, int& status);

  // Ends the child: SIGTERM, SIGKILL when it is still there after graceMs
  // milliseconds; the child is reaped.
  void stop(int graceMs);

 private:
  void forget();
  pid_t pid_ = -1;
};

// A pipe whose ends are closed on exec.
struct Pipe {
  UniqueFd read, write;
  bool open();
};

// read(2), retried when interrupted by a signal.
ssize_t readSome(int fd, void* data, std::size_t length);

// Replaces the process by program with the argument list (argument 0 first).
// Returns only when that failed, with errno set.
void execProgram(const std::string& program, const std::vector<std::string>& args);

// Runs program with args, standard output into a pipe that is read to its end
// (so the child can never block on it); keeps the first headLimit bytes.
// Standard error stays ripstage's. started is false when the program could not be run.
struct CapturedOutput {
  bool started = false;
  std::string head;
};
CapturedOutput runCapturingOutput(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t headLimit);
