// The main process's walk over the job's pages. Every wait in it consults the
// job's stop token and throws JobStopped when it says stop.
#pragma once

#include <string>

#include "codestage_job.h"

// Pages the main process converts ahead of the oldest page still being
// converted: the names waiting in the job channel stay far below its 500
// places, so the name of the page that sendstage waits for can always be put.
inline constexpr int kLookAhead = 100;

// How the page loop ended.
struct PageLoopResult {
  int nextPage = 1;  // the first page not handed on for conversion
  int lostPage = 0;  // the first page lost (not converted, or not handed on to sendstage); 0 when none
  std::string what;  // why it was lost and the likely culprit, for the ERROR line
};

// The stall counter after one poll of a page file: unchanged non-zero sizes
// count up, any change or a size of 0 start again.
int nextStall(int stall, long long previousSize, long long currentSize);

// Waits for page file 1. Returns false when ripstage has ended (its marker
// gone after it was made) and the page never came.
bool waitForFirstPage(CodestageJob& job);

// Opens the job channel, retrying while ripstage still runs.
void openChannel(CodestageJob& job);

// The expected page size from the job channel; 0 when none can be had.
long long readSize(CodestageJob& job);

// Converts the pages one child each until no further page file comes or a
// page is lost. Every child has ended when it returns.
PageLoopResult runPageLoop(CodestageJob& job);

// Ends the job after the page loop: the ERROR line of a lost page, the
// codestage marker removed, the notice "convert-end-%d" put with the first
// page that will not come (the lost page, else the loop's next page). A
// termination signal that has come meanwhile then cancels the job (throws
// JobStopped). Returns the exit status: 1 when a page was lost, else 0.
int finishJob(CodestageJob& job, const PageLoopResult& result);
