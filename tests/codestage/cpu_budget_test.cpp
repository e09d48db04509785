// The page children and screening threads codestage plans for the processors
// it may use, with room for Ghostscript's rendering threads.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "cpu_budget.h"
#include "page_children.h"

namespace {

TEST(CpuBudget, ChildrenAndWorkersForEachCount) {
  struct Case {
    int cpus;
    int children, workers;
  };
  // Ghostscript's four rendering threads take all processors but one, at
  // most four; the page children get the rest, at least two.
  const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 2, 1}, {4, 2, 1},
                        {6, 2, 1}, {8, 4, 3}, {9, 5, 4}, {64, 60, 4}};
  for (const Case& c : cases) {
    const CpuBudget budget = cpuBudget(c.cpus);
    EXPECT_EQ(budget.pageChildren, c.children) << c.cpus << " processors";
    EXPECT_EQ(budget.screeningWorkers, c.workers) << c.cpus << " processors";
  }
}

// The affinity mask of this thread, and its processors in order.
std::vector<int> allowedCpus(cpu_set_t& mask) {
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

// Pinned as by `taskset -c`, codestage plans for the processors it may use,
// not for those the machine has.
TEST(CpuBudget, FollowsTheAffinityOfTheProcess) {
  cpu_set_t original;
  const std::vector<int> cpus = allowedCpus(original);
  ASSERT_FALSE(cpus.empty());
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cpus.size()) continue;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    EXPECT_EQ(usableCpus(), static_cast<int>(count));
    EXPECT_EQ(pageChildLimit(), cpuBudget(static_cast<int>(count)).pageChildren) << count;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(usableCpus(), static_cast<int>(cpus.size()));
}

}  // namespace
