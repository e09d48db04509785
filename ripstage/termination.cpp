/*
 * Ends the job in two ways: onTerminate does it inside the signal and leaves the process, while
 * removeSpoolAndMarker serves the main flow and returns. Both work on the paths in
 * ripstage_state.h, and TermSignalBlock keeps the handler out while these change.
 */
#include "termination.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "cups_log.h"
#include "ripstage_state.h"
#include "workspace.h"

namespace {

// "[VORN-KR730DN][ripstage]signal int = <n>", written with async-signal-safe means only.
void writeSignalLine(int signo) {
  char text[64] = "[VORN-KR730DN][ripstage]signal int = ";
  std::size_t pos = 0;
  while (text[pos] != '\0') ++pos;
  formatDecimal(text + pos, signo < 0 ? 0u : static_cast<unsigned>(signo));
  logRaw(text);
}

void endGhostscriptChild() {
  pid_t child = static_cast<pid_t>(ghostscriptPid);
  // kill with 0 or a negative number would signal a whole process group instead of one child.
  if (child <= 0) return;
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  ghostscriptPid = 0;
}

void onTerminate(int signo) {
  writeSignalLine(signo);
  endGhostscriptChild();
  // The spool file lies outside the workspace: it goes even when the workspace is gone.
  if (!currentFile.empty()) unlink(currentFile.c_str());
  if (!ripMarkerPth.empty()) unlink(ripMarkerPth.c_str());
  if (cancelCommand.valid()) cancelCommand.run();
  _exit(0);
}

}  // namespace

void installTerminationHandler() {
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigfillset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

TermSignalBlock::TermSignalBlock() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &previous_);
}

// Restoring the earlier mask instead of unblocking lets blocks nest: an inner one leaves SIGTERM
// blocked for the outer one.
TermSignalBlock::~TermSignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void resetTerminationInChild() {
  signal(SIGTERM, SIG_DFL);
  // The signal mask is inherited through fork and kept by exec, so a child forked under a
  // TermSignalBlock would otherwise never receive SIGTERM.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

void removeSpoolAndMarker() {
  {
    // Unlinking and clearing happen under one block, so the handler cannot run between them and
    // unlink the name again.
    TermSignalBlock block;
    if (!currentFile.empty()) {
      unlink(currentFile.c_str());
      currentFile.clear();
    }
  }
  if (!JobIdChar.empty()) deletePipeFile_jid(JobIdChar.c_str(), workspacePth.c_str());
}
