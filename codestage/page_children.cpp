/*
 * Runs each page's work in a forked process and turns its wait status into words for a lost page.
 * The caller calls waitForRoom before spawn, since spawn itself checks no limit. Waits poll the
 * children recorded in running_, and each one reaped passes through ended, which keeps the failure
 * of the lowest page in failure_.
 */
#include "page_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cpu_budget.h"
#include "cups_log.h"
#include "page_conversion.h"

namespace {

constexpr std::chrono::milliseconds kChildPoll{10};
constexpr std::chrono::milliseconds kForkRetry{100};

struct OutcomeText {
  PageOutcome outcome;
  const char* text;
};

constexpr OutcomeText kFailureTexts[] = {
    {PageOutcome::Unreadable,
     "its page file could not be read whole, most likely Ghostscript stopped writing it or the disk is full"},
    {PageOutcome::NotWritten,
     "its plane file could not be written, most likely the disk of the driver's workspace is full"},
    {PageOutcome::NotAnnounced,
     "its plane file could not be handed on to sendstage, most likely its name does not fit the job channel"},
};

// The forked child of a page: SIGTERM ends it by its default action, so it
// needs no cancellation of its own. It never unwinds into the parent's frames:
// an exception that escapes its work ends it (abort), as a crash would.
[[noreturn]] void runPageChild(const PageWork& work) noexcept {
  resetSignalsInChild();
  logRaw("###########################################\n");
  // _exit skips the exit handlers and stdio flushing inherited from the parent, so buffered output
  // is not written twice.
  _exit(work());
}

// waitpid without waiting; 0 while the child runs.
pid_t tryReap(pid_t pid, int* status) {
  pid_t done;
  do {
    done = waitpid(pid, status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done;
}

}  // namespace

std::string childFailure(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    return "its conversion was ended by signal " + std::to_string(WTERMSIG(waitStatus)) +
           ", most likely the system ran out of memory";
  }
  // An exit status without an entry in the table, such as 5 for Stalled, falls through to the
  // general sentence with its number.
  const int code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  if (code == static_cast<int>(PageOutcome::Done)) return "";
  for (const OutcomeText& entry : kFailureTexts) {
    if (code == static_cast<int>(entry.outcome)) return entry.text;
  }
  return "its conversion failed with status " + std::to_string(code);
}

int pageChildLimit() { return cpuBudget(usableCpus()).pageChildren; }

// A limit of 0 would make waitForRoom wait for an end with no child running, so both bounds are
// raised to at least 1.
PageChildren::PageChildren(const StopToken& stop, int limit, int lookAhead, FailureWords words)
    : stop_(stop),
      limit_(std::max(1, limit)),
      lookAhead_(std::max(1, lookAhead)),
      words_(words ? std::move(words) : [](int, int waitStatus) { return childFailure(waitStatus); }) {}

PageChildren::~PageChildren() {
  // All children are signalled before the first blocking wait, so they end side by side rather
  // than one after another.
  for (const Child& child : running_) kill(child.pid, SIGTERM);
  for (const Child& child : running_) {
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void PageChildren::ended(const Child& child, int status) {
  const std::string what = words_(child.page, status);
  if (what.empty()) return;
  logLine("DEBUG:[VORN-KR730DN][codestage]page %d was not converted: %s\n", child.page, what.c_str());
  // Children end in any order: if page 7 fails and then page 5, page 5 replaces it, and a later
  // failure of page 6 changes nothing.
  if (failure_.page == 0 || child.page < failure_.page) failure_ = PageFailure{child.page, what};
}

void PageChildren::reapFinished() {
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    const pid_t done = tryReap(it->pid, &status);
    if (done == 0) {
      ++it;
      continue;
    }
    // After a waitpid error status holds no result, so no outcome is judged, but the entry still
    // goes, or waitAll would never see running_ empty.
    if (done == it->pid) ended(*it, status);
    it = running_.erase(it);  // ended, or no longer a child of ours
  }
}

int PageChildren::oldestPage() const {
  int oldest = 0;
  for (const Child& child : running_) {
    if (oldest == 0 || child.page < oldest) oldest = child.page;
  }
  return oldest;
}

// Needs at least one running child: the size cannot drop below zero, so with none only a stop
// would end the loop.
void PageChildren::waitForAnEnd() {
  const std::size_t before = running_.size();
  for (;;) {
    reapFinished();
    if (running_.size() < before) return;
    pauseFor(stop_, kChildPoll);
  }
}

void PageChildren::waitForRoom(int page) {
  reapFinished();
  for (;;) {
    const int oldest = oldestPage();
    const bool full = static_cast<int>(running_.size()) >= limit_;
    // With lookAhead_ 4, page 9 waits while page 5 is running (5 <= 9 - 4) and may start once the
    // oldest is page 6.
    const bool tooFarAhead = oldest != 0 && oldest <= page - lookAhead_;
    if (!full && !tooFarAhead) return;
    // The child that ended need not be the oldest, so both conditions are worked out again.
    waitForAnEnd();
  }
}

void PageChildren::spawn(int page, const PageWork& work) {
  for (;;) {
    pid_t pid;
    {
      // The child gets SIGTERM's default action before the signal can land,
      // and no child runs without its id on record.
      TerminationBlock blocked;
      pid = fork();
      if (pid == 0) runPageChild(work);
    }
    if (pid > 0) {
      running_.push_back(Child{pid, page});
      return;
    }
    logLine("DEBUG:[VORN-KR730DN][codestage]fork error %s, retry;\n", std::strerror(errno));
    // With no child whose end could free resources, only time can help.
    if (running_.empty()) {
      pauseFor(stop_, kForkRetry);
    } else {
      waitForAnEnd();
    }
  }
}

void PageChildren::waitAll() {
  while (!running_.empty()) waitForAnEnd();
}
