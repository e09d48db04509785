// The main process's walk over the job's pages. Every wait in it consults the
// job's stop token and throws JobStopped when it says stop.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "codestage_job.h"
#include "file_watch.h"
#include "page_children.h"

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

// What in the workspace wakes the main process's waits for a page file: a
// file created or moved in (Ghostscript begins a page file), written and
// closed, or removed (a stage marker). Writes alone do not: a page file takes
// thousands of them, and the page's child follows those itself.
inline constexpr std::uint32_t kWorkspaceEvents = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE;

enum class PageWait { Begun, NoMorePages, EarlierPageLost };

// Waits until page file path is there, no further page file can come, or a
// page child has failed. The page's child takes the page from there, as
// Ghostscript writes it. It looks again whenever watch reports a change of
// the workspace, and at the latest every poll period (the only looks when
// the watch is inactive).
PageWait waitForPageFile(CodestageJob& job, const std::string& path, PageChildren& children, FileWatch& watch,
                         std::chrono::milliseconds poll);

// What a page child's wait status tells of its page, for the ERROR line: a
// page file that stopped growing is named with its size and the size
// announced for a whole page, anything else as childFailure tells it.
std::string pageLoss(const CodestageJob& job, const std::string& workspace, int page, int waitStatus);

// Waits for page file 1. Returns false when ripstage has ended (its marker
// gone after it was made) and the page never came.
bool waitForFirstPage(CodestageJob& job);

// Opens the job channel, retrying while ripstage still runs.
void openChannel(CodestageJob& job);

// The expected page size from the job channel; 0 when none can be had.
long long readSize(CodestageJob& job);

// Takes the size of a whole page file from the job channel into
// job.expectedPageBytes; without one, page file 1 as it is now counts as whole.
void takeExpectedSize(CodestageJob& job, const std::string& firstPage);

// Converts the pages one child each until no further page file comes or a
// page is lost. Every child has ended when it returns.
PageLoopResult runPageLoop(CodestageJob& job);

// Ends the job after the page loop: the ERROR line of a lost page, the
// codestage marker removed, the notice "convert-end-%d" put with the first
// page that will not come (the lost page, else the loop's next page). A
// termination signal that has come meanwhile then cancels the job (throws
// JobStopped). Returns the exit status: 1 when a page was lost, else 0.
int finishJob(CodestageJob& job, const PageLoopResult& result);
