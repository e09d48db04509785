#include "page_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cups_log.h"
#include "page_conversion.h"
#include "termination.h"

namespace {

constexpr long kChildPollMs = 10;
constexpr long kForkRetryMs = 100;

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

// SIGTERM held back while a child is forked, so that a child never runs the
// parent's handler: it gets the default action before the signal can land.
class TermBlocked {
 public:
  TermBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TermBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TermBlocked(const TermBlocked&) = delete;
  TermBlocked& operator=(const TermBlocked&) = delete;

 private:
  sigset_t old_;
};

[[noreturn]] void pageChild(const std::string& pagePath, const std::string& workspace) {
  std::signal(SIGTERM, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  logRaw("###########################################\n");
  _exit(static_cast<int>(jbig_convert(pagePath, workspace)));
}

// waitpid without waiting; 0 while the child runs.
pid_t reap(pid_t pid, int* status) {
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
  const int code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  if (code == static_cast<int>(PageOutcome::Done)) return "";
  for (const OutcomeText& entry : kFailureTexts) {
    if (code == static_cast<int>(entry.outcome)) return entry.text;
  }
  return "its conversion failed with status " + std::to_string(code);
}

int pageChildLimit() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(std::min(cores, 1024L));
}

PageChildren::PageChildren(int limit, int lookAhead) : limit_(std::max(1, limit)), lookAhead_(std::max(1, lookAhead)) {}

PageChildren::~PageChildren() {
  for (const Child& child : running_) kill(child.pid, SIGTERM);
  for (const Child& child : running_) {
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void PageChildren::ended(const Child& child, int status) {
  const std::string what = childFailure(status);
  if (what.empty()) return;
  logLine("DEBUG:[VORN-KR730DN][codestage]page %d was not converted: %s\n", child.page, what.c_str());
  if (failure_.page == 0 || child.page < failure_.page) failure_ = PageFailure{child.page, what};
}

void PageChildren::reapFinished() {
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    const pid_t done = reap(it->pid, &status);
    if (done == 0) {
      ++it;
      continue;
    }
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

void PageChildren::waitForAnEnd() {
  const std::size_t before = running_.size();
  for (;;) {
    reapFinished();
    if (running_.size() < before) return;
    pauseMillis(kChildPollMs);
  }
}

void PageChildren::waitForRoom(int page) {
  reapFinished();
  for (;;) {
    const int oldest = oldestPage();
    const bool full = static_cast<int>(running_.size()) >= limit_;
    const bool tooFarAhead = oldest != 0 && oldest <= page - lookAhead_;
    if (!full && !tooFarAhead) return;
    waitForAnEnd();
  }
}

void PageChildren::spawn(int page, const std::string& pagePath, const std::string& workspace) {
  for (;;) {
    pid_t pid;
    {
      TermBlocked blocked;
      pid = fork();
      if (pid == 0) pageChild(pagePath, workspace);
    }
    if (pid > 0) {
      running_.push_back(Child{pid, page});
      return;
    }
    logLine("DEBUG:[VORN-KR730DN][codestage]fork error %s, retry;\n", std::strerror(errno));
    if (running_.empty()) {
      pauseMillis(kForkRetryMs);
    } else {
      waitForAnEnd();
    }
  }
}

void PageChildren::waitAll() {
  while (!running_.empty()) waitForAnEnd();
}
