// One child program started by the harness, owned like a file: killed and
// reaped when the owner lets go of it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct ChildSpec {
  std::string program;                   // path executed
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> env;          // the whole environment, "NAME=value"
  std::vector<std::pair<int, int>> fds;  // (descriptor here, descriptor number in the child)
  bool ownProcessGroup = false;          // the child leads a process group of its own
  std::string workDir;                   // empty: this process's
};

// How a child ended.
struct ProcessResult {
  bool ended = false;   // reaped
  bool exited = false;  // ended by exit (else by a signal)
  int exitCode = -1;
  int signal = 0;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const ChildSpec& spec);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Reaps the child if it has ended; true when it has.
  bool poll();
  // Waits until it ends or the deadline passes; true when it ended.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);
  // Sends a signal to the child (to its whole process group when it leads one).
  void signal(int sig) const;
  // SIGKILL and reap, if it is still running.
  void kill();
  const ProcessResult& result() const { return result_; }

 private:
  pid_t pid_ = -1;
  bool group_ = false;
  ProcessResult result_;
};

// A descriptor owned like a file.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "PATH=" and this process's search path (or /usr/bin:/bin): the one entry
// every started program inherits.
std::string inheritedPath();

// A pipe with both ends close-on-exec.
struct Pipe {
  Fd read;
  Fd write;
};
Pipe makePipe(bool nonBlocking = false);

// The driver's programs (ripstage, codestage, sendstage and their gs) that run
// with VORNLASER_INSTALL_DIR=installDir in their environment, as the stages of
// a test install and their Ghostscript do: one "<pid> <program>: <command
// line>" each. Nothing of a job may run once the job has ended.
std::vector<std::string> driverProcessesOf(const std::string& installDir);
