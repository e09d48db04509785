#include "page_file.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// One line up to and including its line feed; false at end of file.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

// The next line that is not a comment; false at end of file.
bool readDataLine(std::FILE* file, std::string& line) {
  while (readLine(file, line)) {
    if (line[0] != '#') return true;
  }
  return false;
}

void appendDigit(std::uint64_t& value, char c) {
  value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > kSaturated) value = kSaturated;
}

}  // namespace

void parseSizeLine(const std::string& line, std::uint64_t& width, std::uint64_t& height) {
  width = height = 0;
  bool spaceSeen = false;
  for (char c : line) {
    if (c == '\r' || c == '\n') break;
    if (c == ' ') {
      spaceSeen = true;
    } else if (c >= '0' && c <= '9') {
      appendDigit(spaceSeen ? height : width, c);
    }
  }
}

HeaderStatus readPageHeader(std::FILE* file, PageHeader& header) {
  std::string line;
  if (!readLine(file, line)) return HeaderStatus::NoFormatLine;
  header.format = line;
  if (!readDataLine(file, line)) return HeaderStatus::NoSizeLine;
  parseSizeLine(line, header.width, header.height);
  if (!readDataLine(file, line)) return HeaderStatus::NoMaxValueLine;
  // A page file still being written may end in the middle of this line: it
  // is whole only with its line feed.
  if (line.back() != '\n') return HeaderStatus::NoMaxValueLine;
  header.maxValue = 0;
  for (char c : line) {
    if (c == '\r' || c == '\n') break;
    if (c >= '0' && c <= '9') appendDigit(header.maxValue, c);
  }
  header.rasterOffset = ftello(file);
  return HeaderStatus::Ok;
}

std::uint64_t rasterBytes(const PageHeader& header) {
  if (header.width == 0 || header.height == 0) return 0;
  if (header.width > INT_MAX || header.height > INT_MAX) return 0;
  // Both below 2^31: width * 3 * height stays below 2^64.
  return header.width * 3 * header.height;
}
