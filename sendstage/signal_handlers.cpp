#include "signal_handlers.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "cancellation.h"
#include "cups_log.h"

namespace {

// Set once standard error has gone away (the scheduler is gone). From then on
// the handlers write nothing: a write to the broken pipe raises the broken-pipe
// signal again, and its handler would run for ever.
volatile std::sig_atomic_t stderrBroken = 0;

// "[VORN-KR730DN][sendstage]signal <name> int = <n>\n", built and written with
// async-signal-safe means only.
void logSignal(const char* name, int signalNumber) {
  char line[96];
  std::size_t at = 0;
  auto put = [&](const char* text) {
    while (*text != '\0' && at < sizeof line - 1) line[at++] = *text++;
  };
  put("[VORN-KR730DN][sendstage]signal ");
  put(name);
  put(" int = ");
  char digits[11];
  formatDecimal(digits, signalNumber < 0 ? 0u : static_cast<unsigned>(signalNumber));
  put(digits);
  put("\n");
  if (stderrBroken != 0) return;
  const int savedErrno = errno;
  if (write(STDERR_FILENO, line, at) < 0 && errno == EPIPE) stderrBroken = 1;
  errno = savedErrno;
}

void pipeSig(int signalNumber) { logSignal("SIGPIPE", signalNumber); }
void continuei(int signalNumber) { logSignal("SIGCONT", signalNumber); }
void hangup(int signalNumber) { logSignal("SIGHUP", signalNumber); }

// No SA_RESTART: a blocking call returns with EINTR when a signal arrives. The
// signal itself stays blocked while its handler runs.
void installLogger(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, signalNumber);
  action.sa_flags = 0;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  installLogger(SIGPIPE, pipeSig);
  installLogger(SIGCONT, continuei);
  installLogger(SIGHUP, hangup);
  installTerminationRecorder();
}
