#include "cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

volatile std::sig_atomic_t recordedSignals = 0;
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void recordTermination(int) {
  const int savedErrno = errno;
  recordedSignals = recordedSignals + 1;
  if (wakeWrite >= 0) {
    const char byte = 't';
    // A full pipe already wakes every wait; nothing to do then.
    if (write(wakeWrite, &byte, 1) < 0) {
    }
  }
  errno = savedErrno;
}

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

void openWakePipe() {
  if (wakeRead >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // waits then wake only by EINTR and their time-outs
  wakeRead = fds[0];
  wakeWrite = fds[1];
}

void drainWakePipe() {
  if (wakeRead < 0) return;
  char bytes[64];
  while (read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

long long millisecondsOf(std::chrono::milliseconds duration) { return duration.count() < 0 ? 0 : duration.count(); }

long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Polls fd (when not -1) and the wake pipe until fd is ready, the token says
// stop (thrown) or timeout has passed; true when fd is ready.
bool pollUntil(int fd, const StopToken& token, std::chrono::milliseconds timeout) {
  const long long deadline = nowMs() + millisecondsOf(timeout);
  for (;;) {
    token.check();
    const long long left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    const int n = poll(fds, 2, left > 1000000 ? 1000000 : static_cast<int>(left));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      token.check();
      return true;
    }
    // A wake byte of signals already answered would wake every poll: drop it.
    if (n > 0 && (fds[1].revents & POLLIN) != 0 && !token.cancelled()) drainWakePipe();
  }
}

}  // namespace

void installTerminationRecorder() {
  openWakePipe();
  struct sigaction action {};
  action.sa_handler = recordTermination;
  action.sa_mask = terminationSet();
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

long terminationSignals() { return static_cast<long>(recordedSignals); }

int terminationFd() { return wakeRead; }

bool StopToken::cancelled() const { return terminationSignals() > answered_; }

std::optional<StopCause> StopToken::stopCause() const {
  if (cancelled()) return StopCause::Cancelled;
  if (jobOver_ && jobOver_()) return StopCause::JobOver;
  return std::nullopt;
}

void StopToken::check() const {
  if (const std::optional<StopCause> cause = stopCause()) throw JobStopped{*cause};
}

void StopToken::answerSignals() {
  answered_ = terminationSignals();
  drainWakePipe();
}

void pauseFor(const StopToken& token, std::chrono::milliseconds duration) {
  pollUntil(-1, token, duration);
  token.check();
}

bool waitReadable(int fd, const StopToken& token, std::chrono::milliseconds timeout) {
  return pollUntil(fd, token, timeout);
}

int waitChild(pid_t pid, const StopToken& token) {
  // No descriptor tells of a child's end: look every 50 ms, and at once after a signal.
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return -1;
    pauseFor(token, std::chrono::milliseconds(50));
  }
}

TerminationBlock::TerminationBlock() {
  const sigset_t set = terminationSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationBlock::~TerminationBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void resetSignalsInChild() {
  std::signal(SIGTERM, SIG_DFL);
  const sigset_t set = terminationSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
