// The rendering run: Ghostscript as the child of ripstage, watched until it ends.
//
// The child reports its process id through a pipe before it becomes
// Ghostscript, and the error number when it cannot become it. The parent
// waits for the child and looks every 100 ms whether sendstage has removed
// the job channel: then the job is over, and Ghostscript is stopped at once
// (SIGTERM, SIGKILL after a short grace). Ghostscript's exit status decides
// whether the document was rendered.
#pragma once

#include "render_plan.h"

// Runs Ghostscript over the plan and waits for it. Failed comes with the ERROR
// line for CUPS written.
JobEnd renderPages(const RenderPlan& plan);

// Whether a wait status of Ghostscript tells a complete rendering; writes the
// ERROR line for CUPS when not.
bool ghostscriptSucceeded(int status);
