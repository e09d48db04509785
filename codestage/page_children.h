// The page children of codestage's main process: one forked child per page,
// which converts the page file and ends with the page's outcome as its exit
// status (PageOutcome, page_conversion.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cancellation.h"

// What became of a page whose child failed.
struct PageFailure {
  int page = 0;      // 0: no page failed
  std::string what;  // what went wrong and its likely culprit, for the ERROR line
};

// What a page child's wait status tells, in words for the ERROR line; empty
// when the child converted and announced its page.
std::string childFailure(int waitStatus);

// What a page child does: converts its page and gives its exit status.
using PageWork = std::function<int()>;

// The words for the ERROR line of a page whose child ended with waitStatus;
// empty when the page was converted and announced.
using FailureWords = std::function<std::string(int page, int waitStatus)>;

class PageChildren {
 public:
  // At most `limit` children at a time, and none for a page `lookAhead` or
  // more pages after the oldest page still being converted. Every wait for a
  // child consults stop and throws JobStopped when it says so. words tells
  // what became of a page whose child failed (by default childFailure).
  PageChildren(const StopToken& stop, int limit, int lookAhead, FailureWords words = nullptr);
  // Ends every child still running (SIGTERM) and reaps it.
  ~PageChildren();
  PageChildren(const PageChildren&) = delete;
  PageChildren& operator=(const PageChildren&) = delete;

  // Waits until page n may be forked: fewer than `limit` children run and no
  // page up to n - lookAhead is still being converted, so that the names
  // waiting in the job channel stay far below its 500 places whatever order
  // the pages finish in.
  void waitForRoom(int page);
  // Forks the child of the page, which writes the page child's line
  // "###...#" and ends with the status work gives. A failed fork is retried
  // once a child has ended or after a pause.
  void spawn(int page, const PageWork& work);
  // Reaps the children that have ended, without waiting.
  void reapFinished();
  // Waits until every child has ended.
  void waitAll();

  // The failed page of the lowest number so far.
  const PageFailure& firstFailure() const { return failure_; }
  std::size_t running() const { return running_.size(); }

 private:
  struct Child {
    pid_t pid;
    int page;
  };
  void ended(const Child& child, int status);
  int oldestPage() const;
  void waitForAnEnd();

  const StopToken& stop_;
  int limit_;
  int lookAhead_;
  FailureWords words_;
  std::vector<Child> running_;
  PageFailure failure_;
};

// The page children at a time that the processors this process may use
// allow (cpu_budget.h).
int pageChildLimit();
