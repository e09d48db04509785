// Small fixtures shared by the protocol tests: a temporary directory, a captured
// descriptor, and a job whose state files lie in the temporary directory.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "send_job.h"

namespace protocol_test {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/vorn-protocol-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? std::string(made) + "/" : std::string();
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A copy of fd numbered 10 or above, so that 3 and 4 (back and side channel) stay free.
inline int highCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

// Points a descriptor (1 or 2) at an anonymous file for the lifetime of the object.
class CapturedFd {
 public:
  explicit CapturedFd(int fd) : fd_(fd), saved_(highCopy(fd)) {
    int sink = memfd_create("captured", MFD_CLOEXEC);
    sink_ = highCopy(sink);
    close(sink);
    dup2(sink_, fd_);
  }
  ~CapturedFd() {
    restore();
    close(sink_);
  }
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  // Everything written so far.
  std::string text() const {
    std::string out;
    char chunk[4096];
    off_t offset = 0;
    ssize_t n;
    while ((n = pread(sink_, chunk, sizeof chunk, offset)) > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
    return out;
  }
  void clear() const {
    if (ftruncate(sink_, 0) != 0) return;
    lseek(sink_, 0, SEEK_SET);
  }

 private:
  int fd_, saved_, sink_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A job of the given id and printer, its state files and print log in dir.
inline SendJob jobIn(const ScratchDir& dir, const std::string& jobId, const std::string& printer) {
  SendJob job;
  job.JobIdChar = jobId;
  job.JobId = std::atoi(jobId.c_str());
  job.PrinterName = printer;
  job.PrinterStateFilePth = dir.file("PrinterState_ravlen");
  job.DuplexFlagInfoFilePth = dir.file("duplexFlagInfo_ravlen");
  job.PrintLogPth = dir.file("ravlen_print_log");
  return job;
}

}  // namespace protocol_test
