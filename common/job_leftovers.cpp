/*
 * Clears away what a finished job left behind and logs the outcome. A failed channel step is only
 * reported: the file and marker deletions after it run regardless, and so does the summary line.
 */
#include "job_leftovers.h"

#include <cstring>
#include <vector>

#include "cups_log.h"
#include "workspace.h"

namespace {

// An error of 0 writes nothing, so a clean channel removal leaves only the summary and the file
// lines.
void logRemovalFailure(const char* tag, const char* what, int error) {
  if (error != 0) logLine("%s%s failed: %s\n", tag, what, std::strerror(error));
}

}  // namespace

void removeJobLeftovers(JobChannel& channel, const std::string& workspace, const std::string& jobId, int key,
                        const char* tag, const std::string& why) {
  // The channel goes first: a stage that still looks for it finds the job over.
  const ChannelRemoval removal = channel.remove();
  logRemovalFailure(tag, "detaching the job channel", removal.detachError);
  logRemovalFailure(tag, "removing the job channel's semaphore set", removal.semaphoreError);
  logRemovalFailure(tag, "removing the job channel's segment", removal.segmentError);
  const std::vector<std::string> removed = removeJobPageAndPlaneFiles(workspace, jobId);
  deletePipeFile_jid(jobId.c_str(), workspace.c_str());
  deletePipeFile(jobId.c_str(), workspace.c_str());
  // key serves only this text; the removal above works from what channel itself holds.
  logLine("%s%s: removed its job channel (key %d), its markers and %zu page and plane files\n", tag, why.c_str(), key,
          removed.size());
  for (const std::string& name : removed) logLine("%sremove(%s);\n", tag, escapeControl(name).c_str());
}
