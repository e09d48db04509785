/*
 * Repeats write() on the unsent rest of a buffer.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

bool writeAll(int fd, const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Leaves errno as write() set it, for writeFile to log.
      return false;
    }
    // After 4 of 10 bytes, 6 remain.
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}
