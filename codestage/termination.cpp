#include "termination.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "cancel_program.h"
#include "codestage_state.h"
#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "workspace.h"

extern "C" void cancel_job(int signo) { pendingSignal = signo; }

void installTerminationHandler() {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = cancel_job;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

namespace {

[[noreturn]] void runCancellation(int signo) {
  logLine("[VORN-KR730DN][codestage]signal int = %d", signo);
  if (channelOpen) produce(semid, CONVERT_END, KIND_FILE, CODESTAGE_TAG);
  deletePipeFile(JobIdChar.c_str(), workspaceDir().c_str());
  runCancelProgram(installDir(), workspaceDir(), JobIdChar);
  std::exit(0);
}

}  // namespace

void actOnSignal() {
  if (pendingSignal != 0) runCancellation(pendingSignal);
}

void pauseMillis(long millis) {
  struct timespec rest {millis / 1000, (millis % 1000) * 1000000L};
  for (;;) {
    actOnSignal();
    if (nanosleep(&rest, &rest) == 0 || errno != EINTR) break;
  }
  actOnSignal();
}
