/*
 * Text is built in memory and then handed to writeAll(), which retries after EINTR, goes on after
 * a partial write and drops the rest on another error.
 */
#include "cups_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void writeAll(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

void logLine(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    writeAll(small, static_cast<size_t>(n));
    return;
  }
  // n leaves out the NUL: 1023 characters still fit in small, 1024 come here and need 1025 bytes.
  // The first pass used up args, so it is started again.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  writeAll(big.data(), static_cast<size_t>(n));
}

void logRaw(const char* text) { writeAll(text, std::strlen(text)); }

std::size_t formatDecimal(char* out, unsigned value) {
  char reversed[10];
  std::size_t count = 0;
  // Digits come out lowest first: 407 is gathered as 7, 0, 4 and then turned round. Testing after
  // the step lets 0 give "0".
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = '\0';
  return count;
}

std::string escapeControl(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that UTF-8 bytes do not turn negative and pass for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}
