// The cancellation every stage shares: the recorder, the token, the pause,
// the blocker and the child's reset. Each case runs in a child process of its
// own, since the recorder counts for the whole process.
#include "cancellation.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

namespace {

using std::chrono::milliseconds;

// Runs body in a child; its exit status (-signal when a signal ended it).
// The child reports on fd `ready` (its pipe's write end) when it reaches the
// point where the parent is to signal it; the parent then sends SIGTERM.
int runChild(const std::function<int(int ready)>& body, bool signalWhenReady) {
  int fds[2];
  if (pipe(fds) != 0) return -1000;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    _exit(body(fds[1]));
  }
  close(fds[1]);
  char c;
  if (read(fds[0], &c, 1) == 1 && signalWhenReady) kill(pid, SIGTERM);
  close(fds[0]);
  int status = 0;
  // A child that misses the signal would sleep for ten minutes: give it 60 s.
  for (int waited = 0; waited < 600; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2000;
}

void tellReady(int fd) {
  if (write(fd, "r", 1) != 1) _exit(90);
}

TEST(Cancellation, TheRecorderCountsAndTheTokenAnswers) {
  EXPECT_EQ(runChild(
                [](int ready) {
                  installTerminationRecorder();
                  StopToken token;
                  if (token.cancelled() || token.stopCause()) return 1;
                  raise(SIGTERM);
                  if (terminationSignals() != 1 || !token.cancelled()) return 2;
                  if (token.stopCause() != StopCause::Cancelled) return 3;
                  token.answerSignals();
                  if (token.cancelled()) return 4;
                  token.check();  // answered: no throw
                  raise(SIGTERM);
                  if (!token.cancelled()) return 5;
                  tellReady(ready);
                  return 0;
                },
                false),
            0);
}

TEST(Cancellation, JobOverStopsTooButASignalComesFirst) {
  EXPECT_EQ(runChild(
                [](int ready) {
                  installTerminationRecorder();
                  bool over = false;
                  StopToken token([&] { return over; });
                  token.check();
                  over = true;
                  try {
                    token.check();
                    return 1;
                  } catch (const JobStopped& stop) {
                    if (stop.cause != StopCause::JobOver) return 2;
                  }
                  raise(SIGTERM);
                  if (token.stopCause() != StopCause::Cancelled) return 3;
                  tellReady(ready);
                  return 0;
                },
                false),
            0);
}

// Every kind of wait a stage makes ends at once on the signal, also one that
// came just before the wait began.
enum class Wait { Pause, PipeRead, ChildWait };

int waitThenReport(Wait kind, int ready) {
  installTerminationRecorder();
  StopToken token;
  try {
    switch (kind) {
      case Wait::Pause:
        tellReady(ready);
        pauseFor(token, milliseconds(600000));
        return 1;
      case Wait::PipeRead: {
        int fds[2];
        if (pipe(fds) != 0) return 2;
        tellReady(ready);
        // Nothing is ever written: only the signal ends the wait.
        waitReadable(fds[0], token, milliseconds(600000));
        return 3;
      }
      case Wait::ChildWait: {
        pid_t sleeper = fork();
        if (sleeper == 0) {
          resetSignalsInChild();
          prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives this case
          pause();
          _exit(0);
        }
        tellReady(ready);
        try {
          waitChild(sleeper, token);
        } catch (const JobStopped&) {
          kill(sleeper, SIGKILL);
          waitpid(sleeper, nullptr, 0);
          throw;
        }
        return 4;
      }
    }
  } catch (const JobStopped& stop) {
    return stop.cause == StopCause::Cancelled ? 0 : 5;
  }
  return 6;
}

class WaitKinds : public ::testing::TestWithParam<Wait> {};

TEST_P(WaitKinds, EndsAtOnceOnTheSignal) {
  const Wait kind = GetParam();
  EXPECT_EQ(runChild([kind](int ready) { return waitThenReport(kind, ready); }, true), 0);
}

const char* waitName(Wait kind) {
  switch (kind) {
    case Wait::Pause: return "Pause";
    case Wait::PipeRead: return "PipeRead";
    case Wait::ChildWait: return "ChildWait";
  }
  return "?";
}

INSTANTIATE_TEST_SUITE_P(Every, WaitKinds, ::testing::Values(Wait::Pause, Wait::PipeRead, Wait::ChildWait),
                         [](const auto& info) { return std::string(waitName(info.param)); });

TEST(Cancellation, ASignalBeforeTheWaitEndsItAndAnAnsweredOneDoesNot) {
  EXPECT_EQ(runChild(
                [](int ready) {
                  installTerminationRecorder();
                  StopToken token;
                  raise(SIGTERM);
                  try {
                    pauseFor(token, milliseconds(600000));
                    return 1;
                  } catch (const JobStopped&) {
                  }
                  token.answerSignals();
                  pauseFor(token, milliseconds(20));  // returns: nothing new came
                  int fds[2];
                  if (pipe(fds) != 0) return 2;
                  if (write(fds[1], "x", 1) != 1) return 3;
                  if (!waitReadable(fds[0], token, milliseconds(600000))) return 4;
                  tellReady(ready);
                  return 0;
                },
                false),
            0);
}

TEST(Cancellation, BlockedSignalIsRecordedOnceTheBlockEnds) {
  EXPECT_EQ(runChild(
                [](int ready) {
                  installTerminationRecorder();
                  {
                    TerminationBlock block;
                    raise(SIGTERM);
                    if (terminationSignals() != 0) return 1;
                  }
                  if (terminationSignals() != 1) return 2;
                  tellReady(ready);
                  return 0;
                },
                false),
            0);
}

TEST(Cancellation, AChildResetEndsOnTheSignalEvenWhenForkedUnderABlock) {
  EXPECT_EQ(runChild(
                [](int ready) {
                  installTerminationRecorder();
                  TerminationBlock block;
                  resetSignalsInChild();
                  tellReady(ready);
                  pause();
                  return 1;
                },
                true),
            -SIGTERM);
}

}  // namespace
