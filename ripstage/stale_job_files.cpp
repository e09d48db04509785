#include "stale_job_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <memory>

#include "cups_log.h"
#include "ripstage_state.h"

namespace {

struct NamePattern {
  const char* word;
  const char* extension;
};
constexpr NamePattern JOB_FILES[] = {
    {"-printfile", ".ppm"},
    {"-outredelsejbg", ".jbg"},
    {"-outredjbg", ".jbg"},
};

bool startsWith(const std::string& text, std::size_t at, const std::string& part) {
  return text.compare(at, part.size(), part) == 0;
}

// jobId, word, one or more digits, extension, nothing more.
bool matches(const std::string& name, const std::string& jobId, const NamePattern& pattern) {
  std::string head = jobId + pattern.word;
  std::string tail = pattern.extension;
  if (name.size() <= head.size() + tail.size() || !startsWith(name, 0, head)) return false;
  std::size_t digitsEnd = name.size() - tail.size();
  if (!startsWith(name, digitsEnd, tail)) return false;
  for (std::size_t i = head.size(); i < digitsEnd; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

bool isJobPageOrPlaneFile(const std::string& name, const std::string& jobId) {
  for (const NamePattern& pattern : JOB_FILES) {
    if (matches(name, jobId, pattern)) return true;
  }
  return false;
}

int removeStaleJobFiles(const std::string& workspace, const std::string& jobId) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(workspace.c_str()), closedir);
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (!isJobPageOrPlaneFile(name, jobId)) continue;
    if (unlinkat(dirfd(dir.get()), name.c_str(), 0) == 0) {
      ++removed;
      logLine("%sremoved %s, left by an earlier job %s\n", RIP_DEBUG, name.c_str(), jobId.c_str());
    }
  }
  return removed;
}
