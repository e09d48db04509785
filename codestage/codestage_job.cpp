/*
 * Sets a job's identity and stop check, and looks up stage markers in the workspace.
 */
#include "codestage_job.h"

#include <cstdlib>

#include "install_paths.h"
#include "workspace.h"

// An empty channel counts as not gone, so this check reports nothing until one is open.
CodestageJob::CodestageJob(const std::string& jobIdText)
    : JobIdChar(jobIdText),
      JobId(std::atoi(jobIdText.c_str())),
      stop([this] { return channel.has_value() && channel->gone(); }) {}

bool markerThere(const CodestageJob& job, const char* stage) {
  return markerExists(job.JobIdChar.c_str(), workspaceDir().c_str(), stage);
}

bool ripstageRunning(const CodestageJob& job) { return markerThere(job, "ripstage"); }
