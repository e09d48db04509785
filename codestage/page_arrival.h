// Waiting in a page child for the bytes of its page file while Ghostscript
// still writes it: the child starts on a page file that has just appeared and
// takes each part of it (the header, the rows of a stripe, the end of the
// page) as soon as that part is in the file. This is the one place that
// decides when a page file has stopped growing.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "codestage_job.h"
#include "file_watch.h"

// How long one poll of a page file lasts (within it the file is looked at
// every few milliseconds, and at once when Ghostscript closes it), and how
// many polls in a row without growth end the wait for a page that has not
// reached the size ripstage announced, once ripstage has ended.
inline constexpr std::chrono::milliseconds kGrowthPoll{100};
inline constexpr int kStallLimit = 10;

// The stall counter after one poll of a page file: unchanged non-zero sizes
// count up, any change or a size of 0 start again.
int nextStall(int stall, long long previousSize, long long currentSize);

// The pause before the next look at a page file that has grown by `grown`
// bytes in `took` since its first rows were seen: the time it takes at that
// rate to grow by a 64th of a whole page (pageBytes), no shorter than 2 ms
// and no longer than 32 ms; 2 ms while the rate is not known.
std::chrono::milliseconds pauseWhileGrowing(std::chrono::steady_clock::duration took, long long grown,
                                            long long pageBytes);

enum class Arrival {
  There,     // the bytes are in the file
  Stalled,   // below the announced size, and no growth for kStallLimit polls after ripstage ended
  CutShort,  // at or past the announced size, yet short, and no growth over one poll after ripstage ended
};

class PageArrival {
 public:
  // Waits for the file open at fd, told by watch when it is closed (a watch
  // of the page file for IN_CLOSE_WRITE; with an inactive one the looks
  // every few milliseconds find the end too). While ripstage runs,
  // Ghostscript may spend long on a page: the waits only give up once
  // ripstage has ended.
  PageArrival(const CodestageJob& job, int fd, FileWatch watch, std::chrono::milliseconds poll = kGrowthPoll);

  // A watch of the page file at path, for the constructor.
  static FileWatch watchOf(const std::string& path);

  // Waits until the file holds at least `bytes` bytes (There), or gives up.
  Arrival waitFor(off_t bytes);

  // The file's size at the last look.
  off_t seen() const { return seen_; }
  // True once a wait has ended with Stalled.
  bool stalled() const { return stalled_; }

 private:
  // Waits at most period, looking at the file after each pause or as soon as
  // the watch reports it closed; true as soon as it holds `bytes`, false once
  // the period has passed. The page child ends on SIGTERM by its default
  // action, so the waits need no token.
  bool readyWithin(std::chrono::milliseconds period, off_t bytes);
  off_t look();

  const CodestageJob& job_;
  int fd_;
  FileWatch watch_;
  std::chrono::milliseconds poll_;
  std::chrono::milliseconds pause_;  // before the next look
  off_t seen_ = 0;
  // The first look that found the file not empty: its size and time.
  struct {
    off_t size = 0;
    std::chrono::steady_clock::time_point at;
  } firstRows_;
  bool stalled_ = false;
};
