#include "stage_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const StageProcessSpec& spec, char* const* argv, char* const* envp, int errorFd) {
  // errorFd is closed on exec: it reports only a failed exec.
  setpgid(0, 0);
  // Descriptors go first to numbers above every target, then to their targets,
  // so that no mapping overwrites the source of another.
  constexpr int kParking = 100;
  int parked = kParking;
  for (const auto& [from, to] : spec.fds) {
    (void)to;
    if (dup2(from, parked++) < 0) _exit(127);
  }
  parked = kParking;
  for (const auto& [from, to] : spec.fds) {
    (void)from;
    if (dup2(parked++, to) < 0) _exit(127);
  }
  // Nothing else of the app's (its sockets, other jobs' pipes) reaches the program.
  int highest = 2;
  for (const auto& mapping : spec.fds) highest = mapping.second > highest ? mapping.second : highest;
  close_range(static_cast<unsigned>(highest) + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // The app's threads block or catch signals; a stage starts with the defaults.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) ::signal(sig, SIG_DFL);
  execve(spec.program.c_str(), argv, envp);
  const int error = errno;
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

StageProcess::StageProcess(const StageProcessSpec& spec) {
  std::vector<char*> argv = pointers(spec.argv);
  std::vector<char*> envp = pointers(spec.env);
  // A pipe closed on exec tells whether the program started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    why_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) becomeProgram(spec, argv.data(), envp.data(), report[1]);
  close(report[1]);
  if (pid < 0) {
    why_ = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    return;
  }
  pid_ = pid;
  setpgid(pid, pid);  // also here, so that a signal sent at once reaches the group
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    why_ = spec.program + ": " + std::strerror(error);
    killAndReap();
    pid_ = -1;
  }
}

StageProcess::~StageProcess() { killAndReap(); }

StageProcess::StageProcess(StageProcess&& other) noexcept
    : pid_(other.pid_), ended_(other.ended_), status_(other.status_), why_(std::move(other.why_)) {
  other.pid_ = -1;
}

StageProcess& StageProcess::operator=(StageProcess&& other) noexcept {
  if (this != &other) {
    killAndReap();
    pid_ = other.pid_;
    ended_ = other.ended_;
    status_ = other.status_;
    why_ = std::move(other.why_);
    other.pid_ = -1;
  }
  return *this;
}

bool StageProcess::poll() {
  if (pid_ <= 0 || ended_) return ended_;
  pid_t r;
  do {
    r = waitpid(pid_, &status_, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_ || (r < 0 && errno == ECHILD)) ended_ = true;
  return ended_;
}

void StageProcess::signal(int sig) const {
  if (pid_ > 0 && !ended_) kill(-pid_, sig);
}

std::string StageProcess::endText() const {
  if (!ended_) return "running";
  if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return "unknown end";
}

void StageProcess::killAndReap() {
  if (pid_ <= 0 || ended_) return;
  kill(-pid_, SIGKILL);
  pid_t r;
  do {
    r = waitpid(pid_, &status_, 0);
  } while (r < 0 && errno == EINTR);
  ended_ = true;
}
