/*
 * Holds the end of a job back until the markers of ripstage and codestage are gone or the limit
 * has passed, and clears away the job's remaining page and plane files. The wait belongs before
 * the removal, since a stage still running could write another file afterwards.
 */
#include "other_stages.h"

#include <string>

#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "send_job.h"
#include "workspace.h"

namespace {

constexpr std::chrono::milliseconds POLL_PAUSE{100};

bool anyStageRunning(const SendJob& job) {
  const std::string workspace = workspaceDir();
  return markerExists(job.JobIdChar.c_str(), workspace.c_str(), "ripstage") ||
         markerExists(job.JobIdChar.c_str(), workspace.c_str(), "codestage");
}

}  // namespace

void waitForOtherStages(const SendJob& job, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    job.token.check();
    if (!anyStageRunning(job)) return;
    // Tested after the markers, so even a limit of zero looks once before giving up.
    if (std::chrono::steady_clock::now() >= deadline) {
      debugLine("ripstage or codestage still runs after %.0f s; the job ends without them\n",
                std::chrono::duration<double>(limit).count());
      return;
    }
    pauseFor(job.token, POLL_PAUSE);
  }
}

void removeLeftoverPages(const SendJob& job) {
  for (const std::string& name : removeJobPageAndPlaneFiles(workspaceDir(), job.JobIdChar)) {
    debugLine("removed %s, left over at the end of the job\n", escapeControl(name).c_str());
  }
}
