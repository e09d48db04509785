/*
 * Turns a recorded signal or a vanished job channel into an exception and, back in runStoppable,
 * into the matching clean-up. The handler only stores the signal number, so logging, file removal
 * and the cancel program run in ordinary code once the stack has unwound.
 * installTerminationHandler must have run before SIGTERM takes this path.
 */
#include "termination.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "cancel_program.h"
#include "codestage_state.h"
#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "job_files.h"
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

int cancelJob() {
  logLine("[VORN-KR730DN][codestage]signal int = %d", static_cast<int>(pendingSignal));
  if (channelOpen) jobChannel.produce(CONVERT_END, KIND_FILE, CODESTAGE_TAG);
  deletePipeFile(JobIdChar.c_str(), workspaceDir().c_str());
  runCancelProgram(installDir(), workspaceDir(), JobIdChar);
  return 0;
}

int leaveEndedJob() {
  logRaw("DEBUG:[VORN-KR730DN][codestage]the job channel is gone: sendstage has ended the job, codestage stops\n");
  for (const std::string& name : removeUnconvertedFiles(workspaceDir(), JobIdChar)) {
    logLine("DEBUG:[VORN-KR730DN][codestage]remove(%s);\n", escapeControl(name).c_str());
  }
  deletePipeFile(JobIdChar.c_str(), workspaceDir().c_str());
  return 0;
}

}  // namespace

void cancellationPoint() {
  if (pendingSignal != 0) throw JobStopped{StopCause::Cancelled};
}

void stopPoint() {
  cancellationPoint();
  // The signal is tested first, so a job that is both cancelled and over ends as cancelled.
  if (channelOpen && jobChannel.gone()) throw JobStopped{StopCause::JobOver};
}

void pauseMillis(long millis) {
  struct timespec rest {millis / 1000, (millis % 1000) * 1000000L};
  for (;;) {
    stopPoint();
    // On an interruption nanosleep writes the unslept time back into rest, so a signal that does
    // not stop the job resumes the remainder.
    if (nanosleep(&rest, &rest) == 0 || errno != EINTR) break;
  }
  stopPoint();
}

int runStoppable(const std::function<int()>& body) {
  try {
    return body();
  } catch (const JobStopped& stop) {
    return stop.cause == StopCause::Cancelled ? cancelJob() : leaveEndedJob();
  }
}
