#include "page_wait.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "channel_access.h"
#include "debug_line.h"
#include "install_paths.h"
#include "job_channel.h"
#include "raster_transfer.h"
#include "send_job.h"
#include "workspace.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds GATE_PAUSE{1000};
constexpr milliseconds MARKER_PAUSE{500};
constexpr milliseconds GROWING_PAUSE{400};
constexpr milliseconds UNCHANGED_PAUSE{100};
constexpr milliseconds EMPTY_TAKE_PAUSE{500};
constexpr milliseconds FAILED_TAKE_PAUSE{100};
constexpr int TAKE_TIMEOUT_MS = 500;
constexpr int UNCHANGED_CHECKS = 3;
// Empty takes after codestage has ended while the page's plane file is there
// but was never announced (its converter died before announcing it).
constexpr int UNANNOUNCED_TAKES = 20;

bool codestageRunning(const SendJob& job) {
  return markerExists(job.JobIdChar.c_str(), workspaceDir().c_str(), "codestage");
}

// codestage has ended and the plane file is not there: it will never come.
// The marker is tested first, so a file written just before codestage ended is seen.
bool planeFileWillNotCome(const SendJob& job, const std::string& fnin) {
  if (codestageRunning(job)) return false;
  if (planeFileSize(fnin) >= 0) return false;
  debugLine("cannot open redelse jbg file;\n");
  debugLine("codestage is not exist!goto LoopEndOfPage.\n");
  return true;
}

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Entries of the workspace that are plane files of this job; -1 when the scan fails.
int countPlaneFiles(const SendJob& job) {
  const std::unique_ptr<DIR, DirClose> dir(opendir(workspaceDir().c_str()));
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (selectfile(entry->d_name, job.JobIdChar)) ++count;
  }
  return count;
}

// Network connection: a plane file is taken only once it has stopped growing
// (four checks without growth) or codestage has ended without writing it.
void watchPlaneFile(SendJob& job, const std::string& fnin) {
  int unchanged = 0;
  long long lastSize = 0;
  for (;;) {
    debugLine("(black)Jbig is here!;\n");
    const long long size = planeFileSize(fnin);
    if (size < 0) {
      debugLine("cannot open redelse jbg file;\n");
      if (!codestageRunning(job)) {
        debugLine("codestage is not exist!break ready to receive convert-end\n");
        return;
      }
      debugLine("codestage is exist!it will continue\n");
      pauseFor(job.token, MARKER_PAUSE);
    } else if (size > lastSize) {
      lastSize = size;
      pauseFor(job.token, GROWING_PAUSE);
    } else if (unchanged == UNCHANGED_CHECKS) {
      debugLine("jbig file not change for 4 times break;\n");
      return;
    } else {
      ++unchanged;
      debugLine("jbig file not change for %d times break;\n", unchanged);
      pauseFor(job.token, UNCHANGED_PAUSE);
    }
  }
}

enum class Take { Page, LookAgain, NoMorePages };

// What an announcement other than the page's own name (the end-of-conversion
// notice) means for the page.
Take afterOtherAnnouncement(SendJob& job, const std::string& fnin) {
  if (planeFileSize(fnin) >= 0) return Take::LookAgain;
  debugLine("cannot open redelse jbg file;\n");
  if (!codestageRunning(job)) {
    debugLine("codestage is not exist!goto LoopEndOfPage.\n");
    return Take::NoMorePages;
  }
  debugLine("codestage is exist!it will continue\n");
  pauseFor(job.token, MARKER_PAUSE);
  return Take::LookAgain;
}

// Takes the announcement of fnin from the job channel. A take that yields
// nothing (failed or expired wait, or an empty text) is never read as a name;
// it ends the wait only when codestage is gone without the page.
Take takeAnnouncement(SendJob& job, const std::string& fnin) {
  const std::string name = channelFileName(fnin);  // the channel carries names without the directory
  int unannounced = 0;
  for (;;) {
    const std::optional<std::string> text =
        job.jobChannel.consume_jid(KIND_FILE, name.c_str(), SENDSTAGE_TAG, TAKE_TIMEOUT_MS);
    job.token.check();
    if (!text || isEmptyItem(text->c_str())) {
      if (text) debugLine("can not find file name =%s!\n", text->c_str());
      if (planeFileWillNotCome(job, fnin)) return Take::NoMorePages;
      if (!codestageRunning(job) && ++unannounced >= UNANNOUNCED_TAKES) {
        debugLine("%s was never announced and codestage has ended; goto LoopEndOfPage.\n", fnin.c_str());
        return Take::NoMorePages;
      }
      pauseFor(job.token, !text ? FAILED_TAKE_PAUSE : EMPTY_TAKE_PAUSE);
      continue;
    }
    debugLine("find size successfully file=%s!\n", text->c_str());
    if (name == *text) return Take::Page;
    return afterOtherAnnouncement(job, fnin);
  }
}

}  // namespace

long long planeFileSize(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

bool passStartGate(SendJob& job, int firstPage) {
  const std::string firstPlane = blackPlanePath(workspaceDir(), job.JobIdChar, firstPage);
  int remembered = 0;
  for (;;) {
    pauseFor(job.token, GATE_PAUSE);
    const int count = countPlaneFiles(job);
    if (count <= 0) {
      debugLine("scandir error! no .jbg file\n");
      if (planeFileWillNotCome(job, firstPlane)) return false;
      continue;
    }
    if (remembered != 0 && (count == remembered || count > 1)) return true;
    remembered = count;
    pauseFor(job.token, GATE_PAUSE);
  }
}

PageWait waitForPage(SendJob& job, const std::string& fnin) {
  for (;;) {
    if (job.device_type == 2) watchPlaneFile(job, fnin);
    switch (takeAnnouncement(job, fnin)) {
      case Take::Page:
        return PageWait::Ready;
      case Take::NoMorePages:
        return PageWait::NoMorePages;
      case Take::LookAgain:
        break;
    }
  }
}
