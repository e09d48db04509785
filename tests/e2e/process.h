// Child processes for the end-to-end tests: commands run to completion with a
// time limit, and long-running programs (cupsd, the printer simulator) owned
// by an object that stops them in every path.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness_time.h"

namespace e2e {

struct CommandResult {
  int status = -1;     // exit status, or -1 when killed or not started
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] (searched in PATH) and waits, killing it after timeoutSeconds
// (stretched by testTimeScale()).
CommandResult run(const std::vector<std::string>& argv, int timeoutSeconds = 60);

// A program running in the background, in a process group of its own. The
// destructor ends it with SIGTERM (SIGKILL after a grace time) and reaps it.
class Child {
 public:
  // Standard output and standard error go to logPath (appended).
  Child(const std::vector<std::string>& argv, const std::string& logPath);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// A fresh directory under $TMPDIR (or /tmp), mode 0755 so that the filter
// user can reach what lies below; removed with its content at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Sleeps in steps of 100 ms until done() holds or timeoutSeconds (stretched by
// testTimeScale()) pass.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutSeconds);
void sleepMs(int ms);

template <typename Predicate>
bool waitFor(Predicate done, int timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    sleepMs(100);
  }
  return done();
}

}  // namespace e2e
