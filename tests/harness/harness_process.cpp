/*
 * Starts child programs by fork and execve, and follows each one until it is reaped. What the
 * child needs is prepared before the fork; the child then arranges its signals, descriptors and
 * directory and executes the program. Waiting and killing both go through poll(), the one place
 * that reaps and fills in the result. Once the result says ended, the process id is not signalled
 * again, because the system may have given it to another process. Separately, a scan of /proc
 * lists driver programs still running for a given install directory.
 */
#include "harness_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kHighFd = 100;  // sources are moved above every target before the targets are set

// The array borrows the strings' memory, so the vector passed in must outlive it unchanged.
std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void becomeChild(const ChildSpec& spec, char* const* argv, char* const* envp) {
  if (spec.ownProcessGroup) ::setpgid(0, 0);
  // The signal mask and ignored signals survive execve; without this reset a program could start
  // with SIGTERM blocked or SIGPIPE ignored because this process had it so.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD}) ::sigaction(sig, &deflt, nullptr);
  int moved[64];
  const std::size_t count = spec.fds.size() < 64 ? spec.fds.size() : 64;
  // For the pairs (5, 3) and (3, 4), a direct dup2 of 5 onto 3 would destroy the source of the
  // second pair, and 4 would become a copy of 5.
  for (std::size_t i = 0; i < count; ++i) moved[i] = ::fcntl(spec.fds[i].first, F_DUPFD_CLOEXEC, kHighFd);
  // Starting at 2 keeps the standard streams open. With targets 3 and 4, everything from 5 up is
  // closed, including the high copies.
  int highest = 2;
  for (std::size_t i = 0; i < count; ++i) {
    // dup2 clears close-on-exec on the target, so it stays open in the program. Status 126 means
    // the setup failed, 127 that execve did.
    if (moved[i] < 0 || ::dup2(moved[i], spec.fds[i].second) < 0) ::_exit(126);
    if (spec.fds[i].second > highest) highest = spec.fds[i].second;
  }
  ::close_range(static_cast<unsigned>(highest) + 1, ~0U, 0);
  if (!spec.workDir.empty() && ::chdir(spec.workDir.c_str()) != 0) ::_exit(126);
  ::execve(spec.program.c_str(), argv, envp);
  ::_exit(127);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string inheritedPath() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + (path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin");
}

Pipe makePipe(bool nonBlocking) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

ChildProcess::ChildProcess(const ChildSpec& spec) : group_(spec.ownProcessGroup) {
  // Built before the fork: allocating in the child could deadlock on a lock that another thread
  // held at that moment.
  std::vector<char*> argv = cStrings(spec.argv);
  std::vector<char*> envp = cStrings(spec.env);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) becomeChild(spec, argv.data(), envp.data());
  // Also from this side, so a signal to the group cannot miss a child that has not run yet.
  if (group_) ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() { kill(); }

// The source is left with pid -1, so its destructor does not kill the child that moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), group_(other.group_), result_(other.result_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must be reaped before its pid is overwritten, or nothing could reach
    // it again.
    kill();
    pid_ = std::exchange(other.pid_, -1);
    group_ = other.group_;
    result_ = other.result_;
  }
  return *this;
}

bool ChildProcess::poll() {
  if (pid_ <= 0 || result_.ended) return result_.ended;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // A waitpid error also counts as ended, with exited false and signal 0; otherwise waitUntil()
  // could loop forever on a child that cannot be reaped.
  result_.ended = true;
  if (got > 0 && WIFEXITED(status)) {
    result_.exited = true;
    result_.exitCode = WEXITSTATUS(status);
  } else if (got > 0 && WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  return true;
}

bool ChildProcess::waitUntil(std::chrono::steady_clock::time_point deadline) {
  // Polls before looking at the clock, so a child that has already ended is reaped even when the
  // deadline has passed.
  while (!poll()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ChildProcess::signal(int sig) const {
  if (pid_ <= 0 || result_.ended) return;
  ::kill(group_ ? -pid_ : pid_, sig);
}

void ChildProcess::kill() {
  if (pid_ <= 0 || result_.ended) return;
  signal(SIGKILL);
  // No deadline is needed, since SIGKILL cannot be caught or ignored.
  waitUntil(std::chrono::steady_clock::time_point::max());
}

namespace {

std::string procFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> driverProcessesOf(const std::string& installDir) {
  // Entries of /proc/<pid>/environ end with a NUL each.
  const std::string mark = "VORNLASER_INSTALL_DIR=" + installDir + '\0';
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    // An exe link that cannot be read, as when the process has just gone, gives an empty name and
    // is skipped below.
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).filename();
    if (exe != "ripstage" && exe != "codestage" && exe != "sendstage" && exe != "gs") continue;
    const std::string environment = procFile(entry.path() / "environ");
    // The entry must stand first or follow a NUL, so a longer variable name with this ending does
    // not match. The NUL closing mark keeps "/a/" from matching "/a/b/".
    if (environment.compare(0, mark.size(), mark) != 0 && environment.find('\0' + mark) == std::string::npos) continue;
    std::string commandLine = procFile(entry.path() / "cmdline");
    for (char& c : commandLine)
      if (c == '\0') c = ' ';
    found.push_back(pid + " " + exe + ": " + commandLine);
  }
  return found;
}
