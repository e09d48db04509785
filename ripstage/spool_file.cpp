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

std::string spoolTemplate(const std::string& dir) {
  const char* prefix = device_type == 1 ? "/kr730xd_d00-XXXXXX" : "/kr730xdn_d00-XXXXXX";
  return dir + prefix;
}

// How copying the document ended.
enum class CopyEnd { Done, ReadFailed, WriteFailed };

// A failed write, logged; errno stays that of the write.
CopyEnd writeFailed() {
  int error = errno;
  logLine("DEBUG:[VORN-KR730DN] Could not write to temp file\n");
  errno = error;
  return CopyEnd::WriteFailed;
}

// Writes first, then everything else readable from in; errno tells why it failed.
CopyEnd copyDocument(int out, int in, const char* first, std::size_t firstLength) {
  if (firstLength > 0 && !writeAll(out, first, firstLength)) return writeFailed();
  std::vector<char> block(BLOCK);
  for (;;) {
    ssize_t n = readSome(in, block.data(), block.size());
    if (n == 0) return CopyEnd::Done;
    if (n < 0) return CopyEnd::ReadFailed;
    if (!writeAll(out, block.data(), static_cast<std::size_t>(n))) return writeFailed();
  }
}

void reportUnreadable(int error) {
  logLine("ERROR: The document could not be read from the previous filter (%s), most likely an earlier filter "
          "failed\n",
          std::strerror(error));
}

void reportUnwritable(const std::string& dir, int error) {
  logLine("ERROR: The document could not be spooled in %s (%s), most likely the temporary directory (TMPDIR) is "
          "full or not writable\n",
          escapeControl(dir).c_str(), std::strerror(error));
}

// Removes the half-made spool file after a failure that has been reported.
std::string abandonSpool(const std::string& path) {
  TermSignalBlock block;
  unlink(path.c_str());
  currentFile.clear();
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
  return copyDocument(out, in, first, firstLength) == CopyEnd::Done ? 1 : 0;
}

std::string spoolDocument(int inFd) {
  logLine("%s getTempPDFfile Entry.\n", RIP_DEBUG);
  std::string dir = temp_dir();
  if (dir.empty()) {
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG, std::strerror(EACCES));
    logLine("ERROR: No writable temporary directory for the document, most likely TMPDIR and /tmp cannot be "
            "written\n");
    return std::string();
  }
  std::string name = spoolTemplate(dir);
  logLine("%s getTempPDFfile file name = %s\n", RIP_DEBUG, escapeControl(name).c_str());
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  UniqueFd out;
  {
    TermSignalBlock block;  // the handler must know the file as soon as it exists
    out = UniqueFd(mkstemp(path.data()));
    if (out.valid()) currentFile.set(path.data());
  }
  if (!out.valid()) {
    int error = errno;
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG, std::strerror(error));
    reportUnwritable(dir, error);
    return std::string();
  }
  name = path.data();

  std::vector<char> first(FIRST_BLOCK + 1);
  ssize_t got = readSome(inFd, first.data(), FIRST_BLOCK);
  CopyEnd copied = got < 0 ? CopyEnd::ReadFailed
                           : copyDocument(out.get(), inFd, first.data(), static_cast<std::size_t>(got));
  if (copied == CopyEnd::ReadFailed) {
    reportUnreadable(errno);
    return abandonSpool(name);
  }
  if (copied == CopyEnd::WriteFailed || !out.close()) {
    reportUnwritable(dir, errno);
    return abandonSpool(name);
  }

  std::string spooled = name + ".pdf";
  bool renamed = false;
  {
    TermSignalBlock block;  // the handler must always know the name the file has now
    renamed = rename(name.c_str(), spooled.c_str()) == 0;
    if (renamed) currentFile.set(spooled);
  }
  if (!renamed) {
    reportUnwritable(dir, errno);
    return abandonSpool(name);
  }
  logLine("%sgetTempPDFfile end.----filename = %s\n", RIP_DEBUG, escapeControl(spooled).c_str());
  logLine("%s currentFile= %s\n", RIP_DEBUG, escapeControl(currentFile.str()).c_str());
  return spooled;
}

std::string getTempPDFfile() { return spoolDocument(STDIN_FILENO); }
