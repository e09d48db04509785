// The two ways codestage touches its files below the level of their formats:
// a stdio stream that is closed with its owner, and a read of a byte range
// at an offset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to length bytes at offset, whatever the number of reads it takes;
// returns how many were read: fewer than length only at the end of the file
// or on an error.
std::size_t readAt(int fd, unsigned char* out, std::size_t length, off_t offset);
