// Page and plane files that an earlier job with the same job id left in the
// workspace. They are removed before Ghostscript starts, so that they can
// never be converted or sent as pages of this job.
#pragma once

#include <string>

#include "workspace.h"

// Removes every such file of jobId from the workspace; returns how many.
int removeStaleJobFiles(const std::string& workspace, const std::string& jobId);
