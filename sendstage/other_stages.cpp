#include "other_stages.h"

#include <chrono>
#include <string>

#include "cups_log.h"
#include "debug_line.h"
#include "install_paths.h"
#include "sendstage_state.h"
#include "workspace.h"

namespace {

constexpr long POLL_PAUSE = 100000;  // microseconds

bool anyStageRunning() {
  const std::string workspace = workspaceDir();
  return markerExists(JobIdChar.c_str(), workspace.c_str(), "ripstage") ||
         markerExists(JobIdChar.c_str(), workspace.c_str(), "codestage");
}

}  // namespace

void waitForOtherStages(double limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  for (;;) {
    cancellationPoint();
    if (!anyStageRunning()) return;
    if (Clock::now() >= deadline) {
      debugLine("ripstage or codestage still runs after %.0f s; the job ends without them\n", limit);
      return;
    }
    pauseMicros(POLL_PAUSE);
  }
}

void removeLeftoverPages() {
  for (const std::string& name : removeJobPageAndPlaneFiles(workspaceDir(), JobIdChar)) {
    debugLine("removed %s, left over at the end of the job\n", escapeControl(name).c_str());
  }
}
