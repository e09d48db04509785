// How many page children and screening threads codestage runs: planned for
// the processors this process may run on (its affinity, as set by taskset or
// a cpuset), with room left for Ghostscript's rendering threads, which render
// the next pages while the page children convert the earlier ones.
#pragma once

// Screening threads beside a page child's coder, at most: more do not make a
// page come sooner, since the coder takes the rows a stripe at a time.
inline constexpr int kMaxScreeningWorkers = 4;

struct CpuBudget {
  int pageChildren;      // page children at a time, at least 1
  int screeningWorkers;  // screening threads of one page child besides its coder
};

// The processors this process may run on (sched_getaffinity), at least 1.
int usableCpus();

// The budget for cpus usable processors. Ghostscript's rendering threads may
// take all of them but one; the page children get the rest, yet at least two
// where there are two processors (a page child that waits for its page file
// or for a place in the job channel does not hold up the next page). Each
// child screens beside its coder with one thread less than the processors
// left to codestage, at least one (none on a single processor).
CpuBudget cpuBudget(int cpus);
