// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

// Writes all length bytes to fd, resuming after signals and short writes.
// False when a write fails.
bool writeAll(int fd, const void* data, std::size_t length);
