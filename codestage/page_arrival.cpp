#include "page_arrival.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "cups_log.h"

namespace {

// Ghostscript writes a page row by row, thousands of writes a page. A watch
// for every write would cost Ghostscript an event at each one (measured: 0.2
// to 0.9 s more of its system time for 20 text pages), so the watch only tells
// when the page file is closed, and meanwhile the child looks at the file's
// size after a pause. Ghostscript makes the file before it renders the page,
// which can take seconds: while the file is still empty, each look that finds
// it so doubles the pause, from kLookPause up to kLongestLookPause. Once rows
// come, the pause is the time the file takes, at the rate it has grown since
// the first rows were seen, to grow by a kLookAheadParts-th of a whole page,
// within the same bounds (pauseWhileGrowing): a fast page is looked at every
// few milliseconds, a slow one (Ghostscript busy on every processor) is not
// woken up a thousand times for a few rows each. Rows seen late are coded
// late, but by no more than that part of a page, and the close is seen at once.
constexpr std::chrono::milliseconds kLookPause{2};
constexpr std::chrono::milliseconds kLongestLookPause{32};
constexpr long long kLookAheadParts = 64;

}  // namespace

std::chrono::milliseconds pauseWhileGrowing(std::chrono::steady_clock::duration took, long long grown,
                                            long long pageBytes) {
  const long long lookAhead = pageBytes / kLookAheadParts;
  if (grown <= 0 || lookAhead <= 0) return kLookPause;
  const double parts = static_cast<double>(lookAhead) / static_cast<double>(grown);
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(took * parts);
  return std::clamp(pause, kLookPause, kLongestLookPause);
}

int nextStall(int stall, long long previousSize, long long currentSize) {
  if (currentSize == 0) return 0;
  return currentSize == previousSize ? stall + 1 : 0;
}

PageArrival::PageArrival(const CodestageJob& job, int fd, FileWatch watch, std::chrono::milliseconds poll)
    : job_(job), fd_(fd), watch_(std::move(watch)), poll_(poll), pause_(kLookPause) {}

FileWatch PageArrival::watchOf(const std::string& path) {
  return FileWatch(path, IN_CLOSE_WRITE | IN_DONT_FOLLOW);
}

bool PageArrival::readyWithin(std::chrono::milliseconds period, off_t bytes) {
  const auto until = std::chrono::steady_clock::now() + period;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    watch_.waitForChange(std::min(pause_, left));
    const off_t before = seen_;
    if (look() >= bytes) return true;
    if (seen_ == 0 && before == 0) {
      pause_ = std::min(pause_ * 2, kLongestLookPause);
    } else {
      pause_ = pauseWhileGrowing(std::chrono::steady_clock::now() - firstRows_.at, seen_ - firstRows_.size,
                                 job_.expectedPageBytes);
    }
  }
}

off_t PageArrival::look() {
  struct stat st {};
  seen_ = fstat(fd_, &st) == 0 ? st.st_size : 0;
  if (firstRows_.size == 0 && seen_ > 0) firstRows_ = {seen_, std::chrono::steady_clock::now()};
  return seen_;
}

Arrival PageArrival::waitFor(off_t bytes) {
  // A write that came before the watch began is seen by this look.
  if (look() >= bytes) return Arrival::There;
  const long long announced = job_.expectedPageBytes;
  int stall = 0;
  for (;;) {
    const off_t before = seen_;
    if (readyWithin(poll_, bytes)) return Arrival::There;
    stall = nextStall(stall, before, seen_);
    if (ripstageRunning(job_)) continue;
    if (seen_ < announced) {
      // Not yet the size of a whole page: Ghostscript may still be at work
      // on it until the page has stood still for the stall limit.
      if (stall > kStallLimit) {
        logRaw("DEBUG:[VORN-KR730DN][codestage]main thread ppm file size does not change any more, may be the "
               "ripstage program has already crashed;\n");
        stalled_ = true;
        return Arrival::Stalled;
      }
    } else if (seen_ == before) {
      // As large as a whole page and still short: a last few bytes are
      // waited for over one poll, no longer.
      return Arrival::CutShort;
    }
  }
}
