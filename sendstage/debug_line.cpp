/*
 * Formats each diagnostic in full before logging it, so long texts are not cut short.
 */
#include "debug_line.h"

#include <cstdio>

#include "cups_log.h"
#include "install_paths.h"

std::string formatText(const char* format, va_list args) {
  va_list again;
  // Measuring the length uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n < 0) {
    va_end(again);
    return std::string();
  }
  // The extra byte takes the terminating NUL: "abc" gets 4 bytes, then shrinks to 3.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void debugLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatText(format, args);
  va_end(args);
  logLine("%s%s", SENDSTAGE_TAG, text.c_str());
}
