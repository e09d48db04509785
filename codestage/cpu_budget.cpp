/*
 * Counts the processors open to this process and divides them among Ghostscript's threads, page
 * children and their screening threads.
 */
#include "cpu_budget.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "ghostscript_threads.h"

int usableCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  // More processors than a cpu_set_t holds: all that are online.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : static_cast<int>(std::min(online, 4096L));
}

CpuBudget cpuBudget(int cpus) {
  cpus = std::max(1, cpus);
  const int ghostscript = std::min(kGhostscriptRenderingThreads, cpus - 1);
  const int left = cpus - ghostscript;
  CpuBudget budget;
  // With 2 processors, one of them given to Ghostscript, left is 1: still two children, each with
  // clamp(0, 1, 4) = 1 screening thread.
  budget.pageChildren = std::max(std::min(2, cpus), left);
  budget.screeningWorkers = cpus == 1 ? 0 : std::clamp(left - 1, 1, kMaxScreeningWorkers);
  return budget;
}
