// The rendering run: Ghostscript as the child of ripstage, watched until it ends.
//
// The run starts when its object is made, and the job goes on beside it (the
// page count of a PDF is asked for while the pages render); finish() then
// waits for it. The child reports its process id through a pipe before it
// becomes Ghostscript, and the error number when it cannot become it. The
// wait is a cancellation point of the job, whose token also says stop once
// sendstage has removed the job channel (the job is over). A Ghostscript
// still running when its object goes (the job was stopped) is stopped at once
// (SIGTERM, SIGKILL after a short grace) and reaped. Ghostscript's exit
// status decides whether the document was rendered.
#pragma once

#include <string>

#include "child_process.h"
#include "render_plan.h"

struct RipJob;

class RenderingRun {
 public:
  // Logs the run and starts Ghostscript over the plan; a fork that failed
  // writes the ERROR line for CUPS at once, and finish() gives Failed.
  RenderingRun(RipJob& job, const RenderPlan& plan);
  RenderingRun(const RenderingRun&) = delete;
  RenderingRun& operator=(const RenderingRun&) = delete;

  // Waits for Ghostscript to end. Failed comes with the ERROR line for CUPS
  // written; JobStopped when the job's token says stop.
  JobEnd finish();

 private:
  RipJob& job_;
  const RenderPlan& plan_;
  Pipe report_;  // the child's id, then its exec error
  ChildProcess child_;
};

// Whether a wait status of Ghostscript tells a complete rendering; writes the
// ERROR line for CUPS when not, blaming the workspace or the document.
bool ghostscriptSucceeded(int status, const RenderPlan& plan, const std::string& workspace);

// The likely culprit when Ghostscript failed, as the end of the ERROR line:
// the workspace when it takes no file or has no room for a page file of
// pageSize bytes, else the document.
std::string failureCulprit(const std::string& workspace, long long pageSize);
