#include "page_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "page_children.h"
#include "page_conversion.h"
#include "workspace.h"

namespace {

static_assert(kLookAhead + 3 < N_BUFFER, "the names of the look-ahead, the page awaited, its pair and a notice fit");

constexpr std::chrono::milliseconds kFirstPagePoll{50};
constexpr std::chrono::milliseconds kPagePoll{100};
constexpr std::chrono::milliseconds kChannelRetry{100};
// Polls for page 1 while neither marker has ever been seen (30 s): by then
// ripstage has either not run at all or cannot write the workspace.
constexpr int kNoMarkerPolls = 600;
constexpr int kSizeWaitMs = 500;

bool firstPageThere(const std::string& path) {
  int fd = openNoFollow(path, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Waits at most period, looking again at every change the watch reports;
// true as soon as ready() holds, false once the period has passed.
bool changedWithin(FileWatch& watch, const StopToken& stop, std::chrono::milliseconds period,
                   const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + period;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    watch.waitForChange(stop, left);
    if (ready()) return true;
  }
}

long long sizeOf(const std::string& path, bool& exists) {
  struct stat st {};
  exists = stat(path.c_str(), &st) == 0;
  return exists ? static_cast<long long>(st.st_size) : 0;
}

std::string stalledPage(long long size, long long expected) {
  return "its page file stopped growing at " + std::to_string(size) + " of " + std::to_string(expected) +
         " bytes after ripstage ended, most likely Ghostscript stopped writing it or the disk is full";
}

// The result of the loop once every child has ended, with the first page
// that one of them lost.
PageLoopResult afterChildren(const CodestageJob& job, PageChildren& children, PageLoopResult result) {
  children.waitAll();
  job.stop.check();  // a child that failed because the job is over loses no page
  const PageFailure& failure = children.firstFailure();
  if (failure.page != 0 && (result.lostPage == 0 || failure.page < result.lostPage)) {
    result.lostPage = failure.page;
    result.what = failure.what;
  }
  return result;
}

}  // namespace

PageWait waitForPageFile(CodestageJob& job, const std::string& path, PageChildren& children, FileWatch& watch,
                         std::chrono::milliseconds poll) {
  // Whatever stands at the page file's name is the page's: its child finds
  // out whether it can be read.
  const auto there = [&path] {
    bool exists = false;
    sizeOf(path, exists);
    return exists;
  };
  // What ends the wait: the page file there, or ripstage gone.
  const auto settled = [&] { return there() || !ripstageRunning(job); };
  for (;;) {
    job.stop.check();
    children.reapFinished();
    if (children.firstFailure().page != 0) return PageWait::EarlierPageLost;
    if (there()) return PageWait::Begun;
    logRaw("DEBUG:[VORN-KR730DN][codestage]main thread cannot open ppm file;\n");
    // ripstage may have written the page just before it ended.
    if (!ripstageRunning(job)) {
      if (there()) return PageWait::Begun;
      logRaw("DEBUG:[VORN-KR730DN][codestage]main thread ripstage is not exist!goto LoopEndOfPage.\n\n");
      return PageWait::NoMorePages;
    }
    // Looked at again at once when that settles it; a child that failed is
    // noticed at the next poll.
    changedWithin(watch, job.stop, poll, settled);
  }
}

std::string pageLoss(const CodestageJob& job, const std::string& workspace, int page, int waitStatus) {
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == static_cast<int>(PageOutcome::Stalled)) {
    bool exists = false;
    const long long size = sizeOf(pageFilePath(workspace, job.JobIdChar, page), exists);
    return stalledPage(size, job.expectedPageBytes);
  }
  return childFailure(waitStatus);
}

bool waitForFirstPage(CodestageJob& job) {
  const std::string path = pageFilePath(workspaceDir(), job.JobIdChar, 1);
  // CUPS starts the stages together, so ripstage may not have made its
  // markers yet. It makes the ripstage marker first and then the codestage
  // marker: only a ripstage marker seen before, or a codestage marker without
  // it, tells that ripstage has come and gone.
  bool ripstageSeen = false;
  FileWatch watch(workspaceDir(), kWorkspaceEvents);
  for (int polls = 0;; ++polls) {
    job.stop.check();
    if (firstPageThere(path)) return true;
    logRaw("DEBUG:[VORN-KR730DN][codestage]cannot open ppm file,sleep 1;\n");
    // The codestage marker is looked at before the ripstage marker, the
    // reverse of the order ripstage makes them in: a codestage marker seen
    // first and no ripstage marker after it mean ripstage has removed its
    // marker. Looked at the other way round, both markers made between the
    // two looks would pass for a ripstage that has ended.
    const bool codestageMarker = markerThere(job, "codestage");
    if (ripstageRunning(job)) {
      ripstageSeen = true;
    } else if (ripstageSeen || codestageMarker) {
      // ripstage may have written the page just before it ended.
      return firstPageThere(path);
    } else if (polls >= kNoMarkerPolls) {
      logRaw("DEBUG:[VORN-KR730DN][codestage]no stage marker and no page file in the workspace, "
             "ripstage cannot write there; job ends\n");
      return false;
    }
    if (changedWithin(watch, job.stop, kFirstPagePoll, [&path] { return firstPageThere(path); })) return true;
  }
}

void openChannel(CodestageJob& job) {
  for (;;) {
    job.stop.check();
    JobChannel opened;
    if (opened.initreceiver_jid(CODESTAGE_TAG, job.JobId) == 1) {
      job.channel = std::move(opened);
      return;
    }
    if (!ripstageRunning(job)) return;
    pauseFor(job.stop, kChannelRetry);
  }
}

void takeExpectedSize(CodestageJob& job, const std::string& firstPage) {
  job.expectedPageBytes = readSize(job);
  logLine("DEBUG:[VORN-KR730DN][codestage]expected page size=%lld\n", job.expectedPageBytes);
  if (job.expectedPageBytes == 0) {
    bool exists = false;
    job.expectedPageBytes = sizeOf(firstPage, exists);
  }
}

long long readSize(CodestageJob& job) {
  for (;;) {
    // A termination signal ends the semaphore wait (EINTR; one that came just
    // before it began, at its time-out), and so does the channel's removal.
    job.stop.check();
    if (!job.channel) return 0;
    const std::optional<std::string> text = job.channel->consume(KIND_SIZE, CODESTAGE_TAG, kSizeWaitMs);
    if (text && !text->empty() && *text != " ") return std::strtoll(text->c_str(), nullptr, 10);
    if (text) {
      logLine("DEBUG:[VORN-KR730DN][codestage]can not find size size=%s!\n", text->c_str());
      continue;
    }
    // Nothing put yet: wait on while ripstage may still put it.
    if (!ripstageRunning(job)) return 0;
  }
}

PageLoopResult runPageLoop(CodestageJob& job) {
  const std::string workspace = workspaceDir();
  PageChildren children(job.stop, pageChildLimit(), kLookAhead, [&job, &workspace](int page, int waitStatus) {
    return pageLoss(job, workspace, page, waitStatus);
  });
  FileWatch watch(workspace, kWorkspaceEvents);
  if (!watch.active()) logRaw("DEBUG:[VORN-KR730DN][codestage]no file events from the workspace, page files are polled\n");
  for (int n = 1;; ++n) {
    const std::string path = pageFilePath(workspace, job.JobIdChar, n);
    logLine("DEBUG:[VORN-KR730DN][codestage]page file %s\n", escapeControl(path).c_str());
    if (waitForPageFile(job, path, children, watch, kPagePoll) != PageWait::Begun) {
      return afterChildren(job, children, PageLoopResult{n, 0, ""});
    }
    // Every child gets the size of a whole page with its copy of the job.
    if (n == 1) takeExpectedSize(job, path);
    children.waitForRoom(n);
    if (children.firstFailure().page != 0) return afterChildren(job, children, PageLoopResult{n, 0, ""});
    // The child converts with its own copy of the job, as the page arrives.
    children.spawn(n, [&job, &path, &workspace] { return static_cast<int>(jbig_convert(job, path, workspace)); });
  }
}

int finishJob(CodestageJob& job, const PageLoopResult& result) {
  logRaw("DEBUG:[VORN-KR730DN][codestage]LoopEndOfPage is here!\n");
  if (result.lostPage != 0) logLine("ERROR: Page %d of the job was lost: %s\n", result.lostPage, result.what.c_str());
  deletePipeFile(job.JobIdChar.c_str(), workspaceDir().c_str());
  if (job.channel) {
    const int first = result.lostPage != 0 ? result.lostPage : result.nextPage;
    const std::string notice = "convert-end-" + std::to_string(first);
    job.channel->produce(notice.c_str(), KIND_FILE, CODESTAGE_TAG);
  }
  // A termination signal that came while the job was being ended still
  // cancels it, as at any earlier moment. The channel may be gone by now:
  // sendstage ends the job once it has the notice, which changes nothing here.
  if (job.stop.cancelled()) throw JobStopped{StopCause::Cancelled};
  return result.lostPage != 0 ? 1 : 0;
}
