/*
 * Gathers a byte range through repeated pread calls, leaving the file position unmoved.
 */
#include "file_io.h"

#include <unistd.h>

#include <cerrno>

std::size_t readAt(int fd, unsigned char* out, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, out + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both keep the bytes already read.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}
