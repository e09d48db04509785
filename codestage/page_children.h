// The page children of codestage's main process: one forked child per page,
// which converts the page file and ends with the page's outcome as its exit
// status (PageOutcome, page_conversion.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What became of a page whose child failed.
struct PageFailure {
  int page = 0;      // 0: no page failed
  std::string what;  // what went wrong and its likely culprit, for the ERROR line
};

// What a page child's wait status tells, in words for the ERROR line; empty
// when the child converted and announced its page.
std::string childFailure(int waitStatus);

class PageChildren {
 public:
  // At most `limit` children at a time, and none for a page `lookAhead` or
  // more pages after the oldest page still being converted.
  PageChildren(int limit, int lookAhead);
  // Ends every child still running (SIGTERM) and reaps it.
  ~PageChildren();
  PageChildren(const PageChildren&) = delete;
  PageChildren& operator=(const PageChildren&) = delete;

  // Waits until page n may be forked: fewer than `limit` children run and no
  // page up to n - lookAhead is still being converted, so that the names
  // waiting in the job channel stay far below its 500 places whatever order
  // the pages finish in. Stop points while it waits.
  void waitForRoom(int page);
  // Forks the child of the page. A failed fork is retried once a child has
  // ended or after a pause.
  void spawn(int page, const std::string& pagePath, const std::string& workspace);
  // Reaps the children that have ended, without waiting.
  void reapFinished();
  // Waits until every child has ended. Stop points while it waits.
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

  int limit_;
  int lookAhead_;
  std::vector<Child> running_;
  PageFailure failure_;
};

// As many children as the machine has cores, at least one.
int pageChildLimit();
