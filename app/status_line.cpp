/*
 * Cuts a byte stream into lines and sorts each line by its prefix; the two steps are independent,
 * and the caller joins them.
 */
#include "status_line.h"

namespace {

struct Prefix {
  const char* text;
  StatusLine::Kind kind;
};

// Longest first where one prefix begins another.
constexpr Prefix kPrefixes[] = {
    {"STATE: +", StatusLine::Kind::StateAdd}, {"STATE: -", StatusLine::Kind::StateRemove},
    {"INFO:", StatusLine::Kind::Info},        {"WARNING:", StatusLine::Kind::Warning},
    {"ERROR:", StatusLine::Kind::Error},      {"DEBUG:", StatusLine::Kind::Debug},
};

}  // namespace

// "INFO: Page 1" gives Info with "Page 1"; only one blank is dropped. A line without a listed
// prefix, such as "STATE: x", stays whole as Other.
StatusLine parseStatusLine(const std::string& line) {
  for (const Prefix& prefix : kPrefixes) {
    const std::string start = prefix.text;
    if (line.compare(0, start.size(), start) != 0) continue;
    std::string text = line.substr(start.size());
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    return {prefix.kind, text};
  }
  return {StatusLine::Kind::Other, line};
}

void LineSplitter::feed(const char* bytes, std::size_t length) { pending_.append(bytes, length); }

// An empty line also returns true, so callers must test the result, not the text. From "a\r\nb" it
// yields "a" and keeps "b".
bool LineSplitter::next(std::string& line) {
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) return false;
  line = pending_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  pending_.erase(0, end + 1);
  return true;
}

bool LineSplitter::rest(std::string& line) {
  if (pending_.empty()) return false;
  line.swap(pending_);
  pending_.clear();
  return true;
}
