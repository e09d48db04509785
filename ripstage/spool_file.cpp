/*
 * Copies the document from a descriptor into a temporary file, which gets its .pdf name once it is
 * whole. spoolDocument picks the directory, creates the file, reads a first block and leaves the
 * rest to copyDocument. SpoolFile carries the current name through these steps, so a stop thrown
 * by readSome still leaves the file with an owner that removes it. Failures travel as CopyEnd with
 * errno, which must survive until the ERROR line is written.
 */
#include "spool_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cups_log.h"
#include "ripstage_tags.h"
#include "stoppable_read.h"
#include "unique_fd.h"

namespace {

constexpr std::size_t FIRST_BLOCK = 262143;
constexpr std::size_t BLOCK = 8192;

// write may take only a part: when 5000 of 8192 bytes go out, the loop continues with the
// remaining 3192. A result of 0 counts as a failure, so the loop cannot spin without progress.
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

std::string spoolTemplate(const std::string& dir, int device_type) {
  // mkstemp needs the six X at the very end, so the .pdf suffix is added later by the rename.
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
CopyEnd copyDocument(int out, int in, const char* first, std::size_t firstLength, const StopToken& token) {
  if (firstLength > 0 && !writeAll(out, first, firstLength)) return writeFailed();
  std::vector<char> block(BLOCK);
  for (;;) {
    ssize_t n = readSome(in, block.data(), block.size(), token);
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
std::string abandonSpool(SpoolFile& currentFile) {
  currentFile.remove();
  return std::string();
}

}  // namespace

void SpoolFile::remove() {
  if (!path_.empty()) unlink(path_.c_str());
  // With the name forgotten, a second call, such as the destructor's, does nothing.
  path_.clear();
}

std::string temp_dir() {
  const char* candidates[] = {std::getenv("TMPDIR"), "/tmp"};
  for (const char* dir : candidates) {
    // An unset or empty TMPDIR is passed over in the same way as an unwritable one, and /tmp is
    // tried next.
    if (dir != nullptr && dir[0] != '\0' && access(dir, W_OK) == 0) {
      logLine("DEBUG:[VORN-KR730DN] temp_dir = %s\n", escapeControl(dir).c_str());
      return dir;
    }
  }
  return std::string();
}

int copy_file(int out, int in, const char* first, std::size_t firstLength, const StopToken& token) {
  return copyDocument(out, in, first, firstLength, token) == CopyEnd::Done ? 1 : 0;
}

std::string spoolDocument(int inFd, int device_type, SpoolFile& currentFile, const StopToken& token) {
  logLine("%s getTempPDFfile Entry.\n", RIP_DEBUG_TAG);
  std::string dir = temp_dir();
  if (dir.empty()) {
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG_TAG, std::strerror(EACCES));
    logLine("ERROR: No writable temporary directory for the document, most likely TMPDIR and /tmp cannot be "
            "written\n");
    return std::string();
  }
  std::string name = spoolTemplate(dir, device_type);
  logLine("%s getTempPDFfile file name = %s\n", RIP_DEBUG_TAG, escapeControl(name).c_str());
  // mkstemp overwrites the X characters in place, so it gets a writable, zero-terminated copy.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  UniqueFd out(mkstemp(path.data()));
  // The name is recorded before the first read, because readSome may throw and the file must have
  // an owner by then.
  if (out.valid()) currentFile.set(path.data());
  if (!out.valid()) {
    int error = errno;
    logLine("%s Could not create temporary file: %s\n", RIP_DEBUG_TAG, std::strerror(error));
    reportUnwritable(dir, error);
    return std::string();
  }
  name = path.data();

  std::vector<char> first(FIRST_BLOCK + 1);
  // One read returns what is there, often less than FIRST_BLOCK. An empty document gives 0, which
  // is no failure: the spool file is then empty too.
  ssize_t got = readSome(inFd, first.data(), FIRST_BLOCK, token);
  CopyEnd copied = got < 0 ? CopyEnd::ReadFailed
                           : copyDocument(out.get(), inFd, first.data(), static_cast<std::size_t>(got), token);
  if (copied == CopyEnd::ReadFailed) {
    reportUnreadable(errno);
    return abandonSpool(currentFile);
  }
  // After a failed write, close is skipped and errno stays that of the write. Otherwise close is
  // checked, since some file systems report a lost write only there.
  if (copied == CopyEnd::WriteFailed || !out.close()) {
    reportUnwritable(dir, errno);
    return abandonSpool(currentFile);
  }

  std::string spooled = name + ".pdf";
  if (rename(name.c_str(), spooled.c_str()) != 0) {
    reportUnwritable(dir, errno);
    return abandonSpool(currentFile);
  }
  // Until here currentFile holds the old name, the one abandonSpool has to unlink when the rename
  // fails.
  currentFile.set(spooled);
  logLine("%sgetTempPDFfile end.----filename = %s\n", RIP_DEBUG_TAG, escapeControl(spooled).c_str());
  logLine("%s currentFile= %s\n", RIP_DEBUG_TAG, escapeControl(currentFile.path()).c_str());
  return spooled;
}
