#include "cancel_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cancellation.h"
#include "workspace.h"

extern char** environ;

CancelCommand::CancelCommand(const std::string& installDir, const std::string& workspace, const std::string& jobId)
    : valid_(isJobIdText(jobId.c_str())),
      program_(withSlash(installDir) + "ravlen_cancel_job"),
      workspace_(workspace),
      jobId_(jobId),
      text_(program_ + " " + workspace + " " + jobId) {}

void CancelCommand::run() const {
  if (!valid_) return;
  int savedErrno = errno;
  // c_str() neither allocates nor locks: the vector is built from prepared storage.
  char* const argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(workspace_.c_str()),
                        const_cast<char*>(jobId_.c_str()), nullptr};
  pid_t child = fork();
  if (child == 0) {
    execve(argv[0], argv, environ);
    _exit(127);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  errno = savedErrno;
}

void CancelCommand::run(const StopToken& token) const {
  if (!valid_) return;
  char* const argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(workspace_.c_str()),
                        const_cast<char*>(jobId_.c_str()), nullptr};
  pid_t child;
  {
    TerminationBlock block;  // a signal meant for the program reaches it after its reset
    child = fork();
    if (child == 0) {
      resetSignalsInChild();
      execve(argv[0], argv, environ);
      _exit(127);
    }
  }
  if (child < 0) return;
  try {
    waitChild(child, token);
  } catch (const JobStopped&) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
}

void runCancelProgram(const std::string& installDir, const std::string& workspace, const std::string& jobId) {
  CancelCommand(installDir, workspace, jobId).run();
}
