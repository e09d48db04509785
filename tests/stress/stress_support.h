// What the cancellation and concurrency tests share: documents whose pages
// carry bars that identify them, reading those bars back from a decoded page,
// the seed of a run, and the processes left in a job's process groups.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stress {

// A PostScript document of A6 pages; page p (from 1) carries one band of
// `marks[i]` black bars for every entry of marks, top to bottom, followed by a
// last band of p bars. Bands are separated by white space.
std::string barDocument(const std::vector<int>& marks, int pages);

// The bar counts of a decoded page (raw PBM), band by band from the top: a
// band is a run of rows that hold black, its count the number of black runs
// most of its rows show. Throws when the file cannot be read.
std::vector<int> barBands(const std::string& pbmPath);

// The seed of this run: VORN_STRESS_SEED when set, else one made from the time
// and the process id. It is printed so that a failing run can be repeated.
std::uint32_t runSeed();

// Processes (other than zombies) whose process group is one of groups, as
// "pid (command line)".
std::vector<std::string> processesInGroups(const std::vector<pid_t>& groups);

}  // namespace stress

namespace stress {

// A job id of this test process: above 100000, below 2^31, never twice.
int nextJobId();

// e2e::leftoversOf, asked again when a process it looks at goes away while it
// reads that process's files (the stream throws then).
std::vector<std::string> leftoversOf(int jobId, const std::string& workspace);

// Removes what is left of a job's System V semaphore set and shared memory
// (clean-up after a failed check, so that nothing stays behind).
void removeChannel(int jobId);

}  // namespace stress
