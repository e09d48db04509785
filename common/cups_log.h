// Lines for CUPS on standard error.
//
// The filters of a job share one status pipe, so every line leaves in a single
// write(2) and can never interleave with another stage's line. Text that comes
// from outside (user, title, options, printer replies) goes through
// escapeControl() first, so that it cannot forge a line of its own.
#pragma once

#include <cstddef>
#include <string>

// Formats like printf and writes the result to standard error in one write.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text to standard error in one write, unformatted. Async-signal-safe.
void logRaw(const char* text);

// Writes the decimal digits of value into out (room for 10 digits and a NUL)
// and returns how many were written. Async-signal-safe, for signal handlers.
std::size_t formatDecimal(char* out, unsigned value);

// Replaces every control character (below 0x20 and 0x7F) with a visible escape
// such as "\n", "\r", "\t" or "\x1b"; a backslash becomes "\\". Bytes of 0x80
// and above (UTF-8) are kept.
std::string escapeControl(const std::string& text);
