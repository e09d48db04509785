// Being told that a file or the entries of a directory changed, instead of
// looking again after a fixed pause: an inotify watch of one path. Where no
// watch can be had (no inotify, its limits reached, a file system that gives
// no events) the watch is inactive and every wait simply lasts its time-out,
// so the callers' looks at the files keep working as a plain poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cancellation.h"
#include "unique_fd.h"

class FileWatch {
 public:
  // Watches path for the events of mask (IN_* of <sys/inotify.h>).
  FileWatch(const std::string& path, std::uint32_t mask);

  // True when waits end on events; false when they only time out.
  bool active() const { return fd_.valid(); }

  // Waits until an event has come or timeout has passed; the events that
  // came are read and dropped (the caller looks at the files again). A
  // cancellation point: a termination signal or the end of the job that
  // stop tells of throws JobStopped.
  void waitForChange(const StopToken& stop, std::chrono::milliseconds timeout);

  // The same for a process that has no token of its own (a page child, which
  // SIGTERM ends by its default action).
  void waitForChange(std::chrono::milliseconds timeout);

 private:
  void drain();

  UniqueFd fd_;
};
