/*
 * Starts programs with fork and exec, each in a process group of its own, so that one signal
 * reaches its descendants too. run() collects a command's output through a pipe until it closes or
 * the deadline passes, then reaps the command, while Child sends output to a log file and lets the
 * program run until stop(). Both share execWithOutput() on the child's side and waitStatus() and
 * endGroup() on the parent's. The rest makes scratch directories and reads and writes whole files.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// The pointers borrow from argv's strings, so argv must outlive the result; execvp needs the
// closing null.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// In the child after fork: standard output and error to fd, then exec.
[[noreturn]] void execWithOutput(const std::vector<std::string>& argv, int fd) {
  setpgid(0, 0);
  // Should the test program be killed, its scheduler and simulator go too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // The copies made by dup2 do not inherit close-on-exec, so they survive the exec that closes fd
  // itself.
  dup2(fd, 1);
  dup2(fd, 2);
  auto args = argvOf(argv);
  execvp(args[0], args.data());
  // Reached only when exec failed: the reason lands in the captured output, and _exit skips the
  // exit handlers and stdio buffers copied from the parent.
  const std::string msg = "exec " + argv[0] + ": " + std::strerror(errno) + "\n";
  [[maybe_unused]] const ssize_t n = write(2, msg.data(), msg.size());
  _exit(127);
}

// Any result but -2 means there is nothing left to wait for; -1 covers death by a signal as well
// as a failed waitpid.
int waitStatus(pid_t pid, int options) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return -2;  // still running
  if (r < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGTERM to the group, then SIGKILL when it has not ended within graceMs.
void endGroup(pid_t pid, int graceMs) {
  // A negative pid addresses the whole group. With graceMs 1000 the loop polls 20 times, 50 ms
  // apart.
  kill(-pid, SIGTERM);
  for (int i = 0; i < graceMs / 50; ++i) {
    if (waitStatus(pid, WNOHANG) != -2) return;
    sleepMs(50);
  }
  kill(-pid, SIGKILL);
  waitStatus(pid, 0);
}

}  // namespace

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

CommandResult run(const std::vector<std::string>& argv, int timeoutSeconds) {
  CommandResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) execWithOutput(argv, fds[1]);
  // While the parent held the write end, read would never report end of file.
  close(fds[1]);
  const auto deadline = deadlineAfter(timeoutSeconds);
  char buf[4096];
  bool timedOut = false;
  for (;;) {
    // Recomputed on every pass, so a program that keeps printing cannot extend its time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Output closed: the program is ending; a program that left a child holding
  // the pipe, or ran out of time, is ended with its group.
  int status = waitStatus(pid, WNOHANG);
  // Allows up to 5 s (100 x 50 ms) between closing the output and exiting.
  for (int i = 0; !timedOut && i < 100 && status == -2; ++i) {
    sleepMs(50);
    status = waitStatus(pid, WNOHANG);
  }
  if (status == -2) {
    result.output += "\n[killed after " + std::to_string(timeoutSeconds) + " s]\n";
    endGroup(pid, 1000);
    return result;
  }
  result.status = status;
  return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& logPath) {
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + logPath);
  pid_ = fork();
  if (pid_ == 0) execWithOutput(argv, fd);
  close(fd);
  if (pid_ < 0) throw std::runtime_error("fork failed for " + argv[0]);
  // Set on both sides of the fork, so the group exists before stop() can signal it, whichever
  // process runs first.
  setpgid(pid_, pid_);
}

Child::~Child() { stop(); }

bool Child::running() { return pid_ > 0 && waitStatus(pid_, WNOHANG) == -2; }

void Child::stop() {
  if (pid_ <= 0) return;
  endGroup(pid_, 30000);  // the simulator finishes writing its pages first
  pid_ = -1;
}

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  // VORN_E2E_KEEP=1 keeps the directory for a look at a failed run.
  const char* keep = std::getenv("VORN_E2E_KEEP");
  if (keep && std::string(keep) == "1") {
    std::fprintf(stderr, "kept %s\n", path_.c_str());
    return;
  }
  // With an error code remove_all reports failure without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace e2e
