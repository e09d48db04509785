/*
 * Has removeJobPageAndPlaneFiles clear the job's old files, then logs each name it returns and
 * gives the length of that list as the count.
 */
#include "stale_job_files.h"

#include "cups_log.h"
#include "ripstage_tags.h"
#include "workspace.h"

int removeStaleJobFiles(const std::string& workspace, const std::string& jobId) {
  const std::vector<std::string> removed = removeJobPageAndPlaneFiles(workspace, jobId);
  for (const std::string& name : removed) {
    logLine("%sremoved %s, left by an earlier job %s\n", RIP_DEBUG_TAG, name.c_str(), jobId.c_str());
  }
  return static_cast<int>(removed.size());
}
