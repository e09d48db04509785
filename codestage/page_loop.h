// The main process's walk over the job's pages.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The page children: one forked child per page, at most `limit` at a time.
class PageChildren {
 public:
  explicit PageChildren(int limit);
  ~PageChildren();  // waits for every child
  PageChildren(const PageChildren&) = delete;
  PageChildren& operator=(const PageChildren&) = delete;

  // Forks a child that converts the page file and ends. Waits first while
  // `limit` children run; a failed fork is retried after a short pause.
  void spawn(const std::string& pagePath, const std::string& workspace);
  void reapFinished();
  void waitAll();
  std::size_t running() const { return running_.size(); }

 private:
  void waitOne();
  void forget(pid_t pid);
  int limit_;
  std::vector<pid_t> running_;
};

// As many children as the machine has cores, at least one.
int pageChildLimit();

// The stall counter after one poll of a page file: unchanged non-zero sizes
// count up, any change or a size of 0 start again.
int nextStall(int stall, long long previousSize, long long currentSize);

// Waits for page file 1. Returns false when ripstage has ended (its marker
// gone after it was made) and the page never came.
bool waitForFirstPage();

// Opens the job channel, retrying while ripstage still runs.
void openChannel();

// The expected page size from the job channel; 0 when none can be had.
long long readSize();

// Converts the pages one child each until no further page file comes.
// Returns the number of the first page that was not handed on; every child
// has ended when it returns.
int runPageLoop();

// Removes the codestage marker and puts "convert-end-%d" with n. A
// termination signal that has come meanwhile then runs the cancellation
// (which does not return).
void finishJob(int n);
