#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "ripstage_state.h"
#include "termination.h"

namespace {

void sleepMilliseconds(int ms) {
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

bool Pipe::open() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read = UniqueFd(fds[0]);
  write = UniqueFd(fds[1]);
  return true;
}

ssize_t readSome(int fd, void* data, std::size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, data, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void ChildProcess::forget() {
  TermSignalBlock block;
  if (ghostscriptPid == pid_) ghostscriptPid = 0;
  pid_ = -1;
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  forget();
  return got < 0 ? -1 : status;
}

ChildProcess::WaitEnd ChildProcess::waitUnless(const std::function<bool()>& giveUp, int pollMs, int& status) {
  if (pid_ <= 0) return WaitEnd::Failed;
  for (;;) {
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      forget();
      return WaitEnd::Ended;
    }
    if (got < 0 && errno != EINTR) {
      forget();
      return WaitEnd::Failed;
    }
    if (giveUp()) return WaitEnd::GaveUp;
    sleepMilliseconds(pollMs);
  }
}

void ChildProcess::stop(int graceMs) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  constexpr int STEP_MS = 10;
  int status = 0;
  for (int waited = 0; waited < graceMs; waited += STEP_MS) {
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno != EINTR)) {
      forget();
      return;
    }
    sleepMilliseconds(STEP_MS);
  }
  kill(pid_, SIGKILL);
  wait();
}

void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
}

CapturedOutput runCapturingOutput(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t headLimit) {
  CapturedOutput result;
  Pipe output, execError;
  if (!output.open() || !execError.open()) return result;
  pid_t pid;
  {
    TermSignalBlock block;
    pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
      resetTerminationInChild();
      if (dup2(output.write.get(), STDOUT_FILENO) < 0) _exit(127);
      execProgram(program, args);
      int error = errno;
      if (write(execError.write.get(), &error, sizeof error) < 0) _exit(127);
      _exit(127);
    }
    ghostscriptPid = pid;
  }
  ChildProcess child(pid);
  output.write.reset();
  execError.write.reset();
  int error = 0;
  result.started = readSome(execError.read.get(), &error, sizeof error) == 0;
  char block[4096];
  for (;;) {
    ssize_t n = readSome(output.read.get(), block, sizeof block);
    if (n <= 0) break;
    std::size_t room = headLimit - result.head.size();
    result.head.append(block, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
  }
  child.wait();
  return result;
}
