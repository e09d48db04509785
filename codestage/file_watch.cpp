#include "file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

FileWatch::FileWatch(const std::string& path, std::uint32_t mask) {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return;
  if (inotify_add_watch(fd.get(), path.c_str(), mask) < 0) return;
  fd_ = std::move(fd);
}

void FileWatch::waitForChange(const StopToken& stop, std::chrono::milliseconds timeout) {
  // An inactive watch's descriptor is -1, which the wait leaves out: a pause.
  if (waitReadable(fd_.get(), stop, timeout)) drain();
}

void FileWatch::waitForChange(std::chrono::milliseconds timeout) {
  pollfd watched{fd_.get(), POLLIN, 0};
  const int ready = poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready > 0 && (watched.revents & POLLIN) != 0) drain();
}

void FileWatch::drain() {
  // Room for many events at a time; their contents do not matter.
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(fd_.get(), events, sizeof events);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;  // EAGAIN: all read
  }
}
