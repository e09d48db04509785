/*
 * Builds the names of a job's workspace files and creates, tests and removes those files on disk.
 * Page and plane names are put together by one set of functions and recognised again, for removal,
 * by a pattern table that has to agree with them. A stage marker is a small file whose existence
 * is the message: createPipeFile_jid makes both, and each is taken away by its own delete
 * function. Nothing is kept in memory between calls, so the directory is the only shared state.
 */
#include "workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cups_log.h"

namespace {

constexpr const char* RIPSTAGE_MARKER = "ripstage";
constexpr const char* CODESTAGE_MARKER = "codestage";
constexpr const char* WORKSPACE_TAG = "[VORN-KR730DN][ripstage]";

// The buffer holds the longest int, eleven characters with its sign, and the NUL. The format sets
// only a least width: "%03d" turns page 7 into 007 and page 1000 into 1000.
std::string pageName(const std::string& workspace, const std::string& jobId, const char* word, const char* format,
                     int page, const char* extension) {
  char number[16];
  std::snprintf(number, sizeof number, format, page);
  return withSlash(workspace) + jobId + "-" + word + number + extension;
}

// Appends the stage's name to its marker, creating it when missing.
void touchMarker(const std::string& path, const char* stage) {
  int fd = openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) {
    // The reading stage then behaves as if this stage had finished.
    const char* why = std::strerror(errno);
    logLine("DEBUG:%scannot create the stage marker %s: %s\n", WORKSPACE_TAG, escapeControl(path).c_str(), why);
    return;
  }
  // A failed or short write does no harm, because markerExists looks only at whether the file
  // opens, not at its content.
  ssize_t ignored = write(fd, stage, std::strlen(stage));
  (void)ignored;
  close(fd);
}

struct NamePattern {
  const char* word;
  const char* extension;
};
// The words here carry the hyphen that pageName adds by itself. A word or extension changed in one
// of the path functions must change here too, or removeJobPageAndPlaneFiles leaves those files
// behind.
constexpr NamePattern PAGE_AND_PLANE_FILES[] = {
    {"-printfile", ".ppm"},
    {"-outredelsejbg", ".jbg"},
    {"-outredjbg", ".jbg"},
};

bool startsWith(const std::string& text, std::size_t at, const std::string& part) {
  return text.compare(at, part.size(), part) == 0;
}

// jobId, word, one or more digits, extension, nothing more.
bool matches(const std::string& name, const std::string& jobId, const NamePattern& pattern) {
  const std::string head = jobId + pattern.word;
  const std::string tail = pattern.extension;
  // Demands at least one character between head and tail, which also keeps the subtraction below
  // from wrapping. For job 12, "12-printfile003.ppm" has 19 characters, a head of 12 and a tail of
  // 4, so indexes 12 to 14 must be digits. Job 1 does not match it, as its head is "1-printfile".
  if (name.size() <= head.size() + tail.size() || !startsWith(name, 0, head)) return false;
  const std::size_t digitsEnd = name.size() - tail.size();
  if (!startsWith(name, digitsEnd, tail)) return false;
  for (std::size_t i = head.size(); i < digitsEnd; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

void removeMarker(const char* jobid, const char* workspace, const char* stage) {
  std::string path = markerPath(workspace, jobid, stage);
  struct stat st{};
  // lstat sees a symbolic link itself, so a dangling one is removed too; stat would report it as
  // missing.
  if (lstat(path.c_str(), &st) == 0) unlink(path.c_str());
}

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string withSlash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

std::string pageFilePath(const std::string& workspace, const std::string& jobId, int page) {
  return pageName(workspace, jobId, "printfile", "%03d", page, ".ppm");
}

std::string blackPlanePath(const std::string& workspace, const std::string& jobId, int page) {
  return pageName(workspace, jobId, "outredelsejbg", "%d", page, ".jbg");
}

std::string redPlanePath(const std::string& workspace, const std::string& jobId, int page) {
  return pageName(workspace, jobId, "outredjbg", "%d", page, ".jbg");
}

std::string markerPath(const std::string& workspace, const std::string& jobId, const char* stage) {
  return withSlash(workspace) + jobId + "-" + stage;
}

void createPipeFile_jid(const char* jobid, const char* workspace) {
  touchMarker(markerPath(workspace, jobid, RIPSTAGE_MARKER), RIPSTAGE_MARKER);
  touchMarker(markerPath(workspace, jobid, CODESTAGE_MARKER), CODESTAGE_MARKER);
}

void deletePipeFile_jid(const char* jobid, const char* workspace) { removeMarker(jobid, workspace, RIPSTAGE_MARKER); }

void deletePipeFile(const char* jobid, const char* workspace) { removeMarker(jobid, workspace, CODESTAGE_MARKER); }

// Any failure to open counts as no marker, including a symbolic link in its place.
bool markerExists(const char* jobid, const char* workspace, const char* stage) {
  // O_NONBLOCK: a planted FIFO must not hold the reader up.
  int fd = openNoFollow(markerPath(workspace, jobid, stage), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void checkTmpfile(const char* workspace) {
  std::string path = withSlash(workspace);
  if (exists(path)) {
    logLine("%stmpfilepth exist\n", WORKSPACE_TAG);
    return;
  }
  logLine("%stmpfilepth no exist\n", WORKSPACE_TAG);
  // Each slash after the first character ends one level. For "/a/b" the path is "/a/b/": index 2
  // gives "/a" with mode 0755, and index 4, the last, gives "/a/b" with 0700. The umask can still
  // narrow both.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string level = path.substr(0, i);
    if (exists(level)) continue;
    bool isWorkspace = i == path.size() - 1;
    if (mkdir(level.c_str(), isWorkspace ? 0700 : 0755) != 0 && errno != EEXIST) {
      logLine("%smkdir tmpfilepth error\n", WORKSPACE_TAG);
    }
  }
}

int openNoFollow(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool isJobIdText(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  long long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    // Checked after every digit, so value never exceeds INT_MAX before the next multiplication and
    // cannot overflow. 2147483647 passes, 2147483648 fails; "007" passes, "0" fails at the end.
    if (value > INT_MAX) return false;
  }
  return value > 0;
}

bool isJobPageOrPlaneFile(const std::string& name, const std::string& jobId) {
  for (const NamePattern& pattern : PAGE_AND_PLANE_FILES) {
    if (matches(name, jobId, pattern)) return true;
  }
  return false;
}

std::vector<std::string> removeJobPageAndPlaneFiles(const std::string& workspace, const std::string& jobId) {
  return removeWorkspaceFiles(workspace, [&](const std::string& name) { return isJobPageOrPlaneFile(name, jobId); });
}

std::vector<std::string> removeWorkspaceFiles(const std::string& workspace,
                                              const std::function<bool(const std::string&)>& which) {
  std::vector<std::string> removed;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(workspace.c_str()), closedir);
  if (!dir) return removed;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!which(name)) continue;
    // Without AT_REMOVEDIR directories are refused, so "." and ".." stay even if the predicate
    // accepts them. Only names really removed are returned.
    if (unlinkat(dirfd(dir.get()), name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}
