/*
 * Picks a job's leftover files by name alone: removeUnconvertedFiles hands removeWorkspaceFiles a
 * test that accepts either of two patterns, both checked by numberedName.
 */
#include "job_files.h"

#include <cctype>

#include "workspace.h"

namespace {

constexpr std::size_t kTemporarySuffix = 7;  // ".XXXXXX" of mkstemp

bool allDigits(const std::string& text, std::size_t first, std::size_t end) {
  if (first >= end) return false;
  for (std::size_t i = first; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// head, one or more digits, tail, and then exactly `after` more characters.
bool numberedName(const std::string& name, const std::string& head, const std::string& tail, std::size_t after) {
  // The size check leaves room for one digit and keeps the unsigned subtraction below from
  // wrapping. For job 12, "12-printfile3.ppm" has 17 characters, just the minimum 12 + 4 + 0 + 1;
  // tailAt is 13 and the digit range [12, 13).
  if (name.size() < head.size() + tail.size() + after + 1 || name.compare(0, head.size(), head) != 0) return false;
  const std::size_t tailAt = name.size() - after - tail.size();
  return name.compare(tailAt, tail.size(), tail) == 0 && allDigits(name, head.size(), tailAt);
}

}  // namespace

bool isPageFileOf(const std::string& name, const std::string& jobId) {
  return numberedName(name, jobId + "-printfile", ".ppm", 0);
}

bool isPartialPlaneFileOf(const std::string& name, const std::string& jobId) {
  // numberedName only counts the seven trailing characters, so the dot is checked here; the other
  // six may be anything.
  return numberedName(name, jobId + "-outredelsejbg", ".jbg", kTemporarySuffix) &&
         name[name.size() - kTemporarySuffix] == '.';
}

std::vector<std::string> removeUnconvertedFiles(const std::string& workspace, const std::string& jobId) {
  return removeWorkspaceFiles(workspace, [&](const std::string& name) {
    return isPageFileOf(name, jobId) || isPartialPlaneFileOf(name, jobId);
  });
}
