// Reading a pipe or standard input as a cancellation point of the job.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "cancellation.h"

// read(2) of at most length bytes once fd has data or has reached its end,
// retried when a signal interrupts it. The wait asks the token at least
// every 100 ms, so that the job's end is seen too; throws JobStopped when the
// token says stop. The result is read's: bytes read, 0 at the end, -1 with errno.
ssize_t readSome(int fd, void* data, std::size_t length, const StopToken& token);
