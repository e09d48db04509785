/*
 * Waits in slices of TOKEN_INTERVAL before each read; an interrupted read returns to that wait, so
 * the token is consulted again.
 */
#include "stoppable_read.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds TOKEN_INTERVAL{100};

}  // namespace

ssize_t readSome(int fd, void* data, std::size_t length, const StopToken& token) {
  for (;;) {
    while (!waitReadable(fd, token, TOKEN_INTERVAL)) {
    }
    ssize_t n = read(fd, data, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}
