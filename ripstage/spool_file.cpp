#include "spool_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cups_log.h"
#include "ripstage_state.h"
#include "termination.h"
#include "unique_fd.h"

namespace {

constexpr std::size_t FIRST_BLOCK = 262143;
constexpr std::size_t BLOCK = 8192;
constexpr std::size_t TEMPLATE_LIMIT = 256;

ssize_t readSome(int fd, char* data, std::size_t length) {
  for (;;) {
    ssize_t n = read(fd, data, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void setCurrentFile(const std::string& path) {
  TermSignalBlock block;
  setFixedText(currentFile, sizeof currentFile, path);
}

std::string spoolTemplate(const std::string& dir) {
  const char* prefix = device_type == 1 ? "/kr730xd_d00-XXXXXX" : "/kr730xdn_d00-XXXXXX";
  return dir + prefix;
}

// Removes the half-made spool file and reports the failure.
std::string failSpool(const std::string& path, const char* what) {
  logLine("%s spool file %s: %s\n", RIP_DEBUG, what, std::strerror(errno));
  {
    TermSignalBlock block;
    unlink(path.c_str());
    currentFile[0] = '\0';
  }
  return std::string();
}

}  // namespace

std::string temp_dir() {
  if (!tempDirPth.empty()) return tempDirPth;
  const char* candidates[] = {std::getenv("TMPDIR"), "/tmp"};
  for (const char* dir : candidates) {
    if (dir != nullptr && dir[0] != '\0' && access(dir, W_OK) == 0) {
      tempDirPth = dir;
      logLine("DEBUG:[VORN-KR730DN] temp_dir = %s\n", escapeControl(tempDirPth).c_str());
      break;
    }
  }
  return tempDirPth;
}

int copy_file(int out, int in, const char* first, std::size_t firstLength) {
  if (firstLength > 0 && !writeAll(out, first, firstLength)) {
    logLine("DEBUG:[VORN-KR730DN] Could not write to temp file\n");
    return 0;
  }
  std::vector<char> block(BLOCK);
  for (;;) {
    ssize_t n = readSome(in, block.data(), block.size());
    if (n == 0) return 1;
    if (n < 0) return 0;
    if (!writeAll(out, block.data(), static_cast<std::size_t>(n))) {
      logLine("DEBUG:[VORN-KR730DN] Could not write to temp file\n");
      return 0;
    }
  }
}

std::string spoolDocument(int inFd) {
  logLine("%s getTempPDFfile Entry.\n", RIP_DEBUG);
  std::string dir = temp_dir();
  std::string name = spoolTemplate(dir);
  logLine("%s getTempPDFfile file name = %s\n", RIP_DEBUG, escapeControl(name).c_str());
  if (dir.empty() || name.size() >= TEMPLATE_LIMIT) {
    errno = dir.empty() ? EACCES : ENAMETOOLONG;
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG, std::strerror(errno));
    return std::string();
  }
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  UniqueFd out;
  {
    TermSignalBlock block;
    out = UniqueFd(mkstemp(path.data()));
    if (out.valid()) setFixedText(currentFile, sizeof currentFile, path.data());
  }
  if (!out.valid()) {
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG, std::strerror(errno));
    return std::string();
  }
  name = path.data();

  std::vector<char> first(FIRST_BLOCK + 1);
  ssize_t got = readSome(inFd, first.data(), FIRST_BLOCK);
  if (got < 0) return failSpool(name, "read failed");
  if (copy_file(out.get(), inFd, first.data(), static_cast<std::size_t>(got)) != 1) {
    return failSpool(name, "not written whole");
  }
  if (!out.close()) return failSpool(name, "close failed");

  std::string spooled = name + ".pdf";
  bool renamed = false;
  {
    TermSignalBlock block;  // the handler must always know the name the file has now
    renamed = rename(name.c_str(), spooled.c_str()) == 0;
    if (renamed) setCurrentFile(spooled);
  }
  if (!renamed) return failSpool(name, "rename failed");
  logLine("%sgetTempPDFfile end.----filename = %s\n", RIP_DEBUG, escapeControl(spooled).c_str());
  logLine("%s currentFile= %s\n", RIP_DEBUG, escapeControl(currentFile).c_str());
  return spooled;
}

std::string getTempPDFfile() { return spoolDocument(STDIN_FILENO); }
