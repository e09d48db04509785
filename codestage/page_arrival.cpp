#include "page_arrival.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "cups_log.h"

namespace {

// Ghostscript writes a page row by row, a write for each: a look at every
// write would wake the child thousands of times a page, and Ghostscript with
// it. After a look that finds too little, the child pauses this long; the
// writes made meanwhile come to one event.
constexpr std::chrono::milliseconds kLookPause{2};

// Waits at most period, looking again when the watch reports writes; true as
// soon as ready() holds, false once the period has passed. The page child
// ends on SIGTERM by its default action, so the waits need no token.
bool readyWithin(FileWatch& watch, std::chrono::milliseconds period, const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + period;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    watch.waitForChange(left);
    if (ready()) return true;
    left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() > 0) std::this_thread::sleep_for(std::min(kLookPause, left));
  }
}

}  // namespace

int nextStall(int stall, long long previousSize, long long currentSize) {
  if (currentSize == 0) return 0;
  return currentSize == previousSize ? stall + 1 : 0;
}

PageArrival::PageArrival(const CodestageJob& job, int fd, FileWatch watch, std::chrono::milliseconds poll)
    : job_(job), fd_(fd), watch_(std::move(watch)), poll_(poll) {}

FileWatch PageArrival::watchOf(const std::string& path) {
  return FileWatch(path, IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW);
}

off_t PageArrival::look() {
  struct stat st {};
  seen_ = fstat(fd_, &st) == 0 ? st.st_size : 0;
  return seen_;
}

Arrival PageArrival::waitFor(off_t bytes) {
  // A write that came before the watch began is seen by this look.
  if (look() >= bytes) return Arrival::There;
  const long long announced = job_.expectedPageBytes;
  int stall = 0;
  for (;;) {
    const off_t before = seen_;
    if (readyWithin(watch_, poll_, [&] { return look() >= bytes; })) return Arrival::There;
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
