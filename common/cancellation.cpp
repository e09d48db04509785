#include "cancellation.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

volatile std::sig_atomic_t recordedSignals = 0;

extern "C" void recordTermination(int) { recordedSignals = recordedSignals + 1; }

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void installTerminationRecorder() {
  struct sigaction action {};
  action.sa_handler = recordTermination;
  action.sa_mask = terminationSet();
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

long terminationSignals() { return static_cast<long>(recordedSignals); }

bool StopToken::cancelled() const { return terminationSignals() > answered_; }

std::optional<StopCause> StopToken::stopCause() const {
  if (cancelled()) return StopCause::Cancelled;
  if (jobOver_ && jobOver_()) return StopCause::JobOver;
  return std::nullopt;
}

void StopToken::check() const {
  if (const std::optional<StopCause> cause = stopCause()) throw JobStopped{*cause};
}

void StopToken::answerSignals() { answered_ = terminationSignals(); }

void pauseFor(const StopToken& token, std::chrono::milliseconds duration) {
  token.check();
  const long long ms = duration.count() < 0 ? 0 : duration.count();
  timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) token.check();
  token.check();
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
