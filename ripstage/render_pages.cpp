/*
 * Runs Ghostscript in a forked child and turns its end into a JobEnd. The constructor opens the
 * report pipe, forks and closes the parent's write end; the child writes its id, then tries to
 * become Ghostscript and writes errno if that fails. finish() reads the two reports in that order,
 * waits for the child and judges the wait status. A failure on the way is logged where it is
 * noticed, so callers need only the result.
 */
#include "render_pages.h"

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "child_process.h"
#include "cups_log.h"
#include "ghostscript_run.h"
#include "ripstage_job.h"
#include "stoppable_read.h"

namespace {

// The forked child's work: report its id, become Ghostscript, or report why not and end.
[[noreturn]] void runGhostscriptChild(int reportFd, const RenderPlan& plan, const std::vector<std::string>& args) {
  pid_t self = getpid();
  if (reportFd >= 0 && write(reportFd, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) {
    logLine("%s child %d could not report its id\n", RIP_DEBUG_TAG, static_cast<int>(self));
  }
  logLine("%s Ghostscript child %d starts\n", RIP_DEBUG_TAG, static_cast<int>(self));
  executeGhostscript(plan.ghostscript, args);
  // Reached only when the exec failed; errno is saved before the write can change it.
  int error = errno;
  if (reportFd >= 0 && write(reportFd, &error, sizeof error) < 0) {
    // The parent still sees the exit status of a child that could not become Ghostscript.
  }
  // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers, both of which the child
  // has copied from the parent.
  _exit(127);
}

// Forks the Ghostscript child; -1 when that failed (the ERROR line is written).
pid_t startChild(Pipe& report, const RenderPlan& plan, const std::vector<std::string>& args) {
  pid_t pid = forkChild();
  if (pid == 0) {
    report.read.reset();
    runGhostscriptChild(report.write.get(), plan, args);
  }
  if (pid < 0) {
    int error = errno;
    logLine("%s fork error\n", RIP_DEBUG_TAG);
    logLine("ERROR: Ghostscript could not be started (fork: %s), most likely the system is out of processes or "
            "memory\n",
            std::strerror(error));
  }
  return pid;
}

// Logs the run, opens the report pipe and forks the Ghostscript child; -1
// when that failed (the ERROR line is written).
pid_t startRendering(Pipe& report, const RenderPlan& plan) {
  std::vector<std::string> args = ghostscriptArguments(plan);
  logGhostscriptRun(plan, args);
  // A missing pipe does not stop the run: the child then skips its reports, and a failed exec
  // shows only as exit status 127.
  if (!report.open()) {
    int error = errno;
    logLine("%s create pipe errno = %d (%s)\n", RIP_DEBUG_TAG, error, std::strerror(error));
  }
  return startChild(report, plan, args);
}

// Reads the child's id and then, when it could not become Ghostscript, its
// error number; 0 when the exec went through.
int readChildReport(Pipe& report, const StopToken& token) {
  int execError = 0;
  if (report.read.valid()) {
    pid_t reported = 0;
    if (readSome(report.read.get(), &reported, sizeof reported, token) == static_cast<ssize_t>(sizeof reported)) {
      logLine("%s Ghostscript child reported id %d\n", RIP_DEBUG_TAG, static_cast<int>(reported));
    }
    // Anything short of a whole int, such as the end of file, counts as no exec error.
    if (readSome(report.read.get(), &execError, sizeof execError, token) != static_cast<ssize_t>(sizeof execError)) {
      execError = 0;
    }
  }
  report.read.reset();
  return execError;
}

}  // namespace

std::string failureCulprit(const std::string& workspace, long long pageSize) {
  std::string shown = escapeControl(workspace);
  if (access(workspace.c_str(), W_OK) != 0) return "most likely the workspace " + shown + " is not writable";
  struct statvfs space {};
  // The product is taken in long double so that it cannot overflow. With 1000 free blocks of 4096
  // bytes, a page of 8,000,000 bytes does not fit in 4,096,000, and the workspace is blamed. When
  // statvfs fails, the blame falls on the document.
  if (statvfs(workspace.c_str(), &space) == 0 &&
      static_cast<long double>(space.f_bavail) * space.f_frsize < static_cast<long double>(pageSize)) {
    return "most likely the workspace " + shown + " is full";
  }
  return "most likely the document is damaged or not a PDF/PostScript file";
}

bool ghostscriptSucceeded(int status, const RenderPlan& plan, const std::string& workspace) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFSIGNALED(status)) {
    int signo = WTERMSIG(status);
    logLine("ERROR: Ghostscript was killed by signal %d (%s) while rendering, most likely the system ran out of "
            "memory\n",
            signo, strsignal(signo));
  } else {
    logLine("ERROR: Ghostscript failed (exit status %d) while rendering, %s\n",
            WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            failureCulprit(workspace, expectedPageSize(plan.raster)).c_str());
  }
  return false;
}

// report_ is declared before child_ and so is constructed first, which startRendering relies on.
// The plan is kept by reference and must outlive the run.
RenderingRun::RenderingRun(RipJob& job, const RenderPlan& plan)
    : job_(job), plan_(plan), child_(startRendering(report_, plan)) {
  // While the parent holds a write end, the pipe cannot reach its end of file, and the read for an
  // exec error would keep waiting after a successful exec.
  report_.write.reset();
}

JobEnd RenderingRun::finish() {
  const pid_t pid = child_.pid();
  // startChild has already written the ERROR line.
  if (pid < 0) return JobEnd::Failed;
  int execError = readChildReport(report_, job_.token);
  // Set after the fork because an ignored signal stays ignored across exec, and Ghostscript would
  // inherit it. It holds for the whole process from here on.
  std::signal(SIGPIPE, SIG_IGN);

  int status = child_.wait(job_.token);
  if (status == -1) {
    int error = errno;
    logLine("%s wait for Ghostscript child %d failed, errno = %d (%s)\n", RIP_DEBUG_TAG, static_cast<int>(pid), error,
            std::strerror(error));
    logLine("ERROR: The end of Ghostscript could not be seen (%s), most likely the system is out of resources\n",
            std::strerror(error));
    return JobEnd::Failed;
  }
  logLine("%s Ghostscript child %d has ended\n", RIP_DEBUG_TAG, static_cast<int>(pid));
  // Tested before the exit status: the child's 127 would otherwise be reported as a failed
  // rendering and blamed on the workspace or the document.
  if (execError != 0) {
    logLine("ERROR: Ghostscript (%s) could not be started (%s), most likely Ghostscript is not installed\n",
            escapeControl(plan_.ghostscript).c_str(), std::strerror(execError));
    return JobEnd::Failed;
  }
  return ghostscriptSucceeded(status, plan_, job_.workspacePth) ? JobEnd::Rendered : JobEnd::Failed;
}
