/*
 * Starts a helper program directly with fork and execve and waits for its end. The constructor
 * fixes path, arguments and validity once; both run() forms do nothing for an invalid command and
 * share start(). One then blocks until the child ends, the other can be broken off by its token.
 */
#include "cancel_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cancellation.h"
#include "workspace.h"

extern char** environ;

namespace {

// Waits for the child's end, whatever signal comes meanwhile.
void reap(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

CancelCommand::CancelCommand(const std::string& installDir, const std::string& workspace, const std::string& jobId)
    : valid_(isJobIdText(jobId.c_str())),
      program_(withSlash(installDir) + "ravlen_cancel_job"),
      workspace_(workspace),
      jobId_(jobId),
      text_(program_ + " " + workspace + " " + jobId) {}

pid_t CancelCommand::start() const {
  char* const argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(workspace_.c_str()),
                        const_cast<char*>(jobId_.c_str()), nullptr};
  TerminationBlock block;  // a signal meant for the program reaches it after its reset
  pid_t child = fork();
  if (child == 0) {
    // execve keeps the signal mask, so without this the program would start with SIGTERM still
    // blocked.
    resetSignalsInChild();
    execve(argv[0], argv, environ);
    _exit(127);
  }
  return child;
}

void CancelCommand::run() const {
  if (!valid_) return;
  int savedErrno = errno;
  pid_t child = start();
  if (child > 0) reap(child);
  errno = savedErrno;
}

void CancelCommand::run(const StopToken& token) const {
  if (!valid_) return;
  pid_t child = start();
  if (child < 0) return;
  try {
    waitChild(child, token);
  } catch (const JobStopped&) {
    // SIGKILL cannot be caught or ignored, so the reap() that follows does not hang on a stubborn
    // program.
    kill(child, SIGKILL);
    reap(child);
    throw;
  }
}

void runCancelProgram(const std::string& installDir, const std::string& workspace, const std::string& jobId) {
  CancelCommand(installDir, workspace, jobId).run();
}
