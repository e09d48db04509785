// The rendering run: Ghostscript as the child of ripstage, watched until it ends.
//
// The child reports its process id through a pipe before it becomes
// Ghostscript, and the error number when it cannot become it. The parent
// waits for the child; the wait is a cancellation point of the job, whose
// token also says stop once sendstage has removed the job channel (the job is
// over): Ghostscript is then stopped at once (SIGTERM, SIGKILL after a short
// grace). Ghostscript's exit status decides whether the document was rendered.
#pragma once

#include <string>

#include "render_plan.h"

struct RipJob;

// Runs Ghostscript over the plan and waits for it. Failed comes with the ERROR
// line for CUPS written; JobStopped when the job's token says stop.
JobEnd renderPages(RipJob& job, const RenderPlan& plan);

// Whether a wait status of Ghostscript tells a complete rendering; writes the
// ERROR line for CUPS when not, blaming the workspace or the document.
bool ghostscriptSucceeded(int status, const RenderPlan& plan, const std::string& workspace);

// The likely culprit when Ghostscript failed, as the end of the ERROR line:
// the workspace when it takes no file or has no room for a page file of
// pageSize bytes, else the document.
std::string failureCulprit(const std::string& workspace, long long pageSize);
