#include "page_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "codestage_state.h"
#include "cups_log.h"
#include "install_paths.h"
#include "job_channel.h"
#include "page_conversion.h"
#include "termination.h"
#include "workspace.h"

namespace {

constexpr long kFirstPagePollMs = 50;
constexpr long kPagePollMs = 100;
constexpr long kRetryMs = 100;
constexpr int kStallLimit = 10;
// Polls for page 1 while neither marker has ever been seen (30 s): by then
// ripstage has either not run at all or cannot write the workspace.
constexpr int kNoMarkerPolls = 600;
constexpr int kSizeWaitMs = 500;

bool ripstageRunning() { return markerExists(JobIdChar.c_str(), workspaceDir().c_str(), "ripstage"); }

bool firstPageThere(const std::string& path) {
  int fd = openNoFollow(path, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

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
  jbig_convert(pagePath, workspace);
  _exit(0);
}

}  // namespace

int pageChildLimit() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(std::min(cores, 1024L));
}

PageChildren::PageChildren(int limit) : limit_(std::max(1, limit)) {}

PageChildren::~PageChildren() { waitAll(); }

void PageChildren::forget(pid_t pid) { running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end()); }

void PageChildren::reapFinished() {
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid <= 0) return;
    forget(pid);
  }
}

void PageChildren::waitOne() {
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, 0);
    if (pid > 0) {
      forget(pid);
      return;
    }
    if (errno == EINTR) {
      actOnSignal();
      continue;
    }
    running_.clear();  // ECHILD: none left
    return;
  }
}

void PageChildren::waitAll() {
  while (!running_.empty()) waitOne();
}

void PageChildren::spawn(const std::string& pagePath, const std::string& workspace) {
  reapFinished();
  while (static_cast<int>(running_.size()) >= limit_) waitOne();
  for (;;) {
    pid_t pid;
    {
      TermBlocked blocked;
      pid = fork();
      if (pid == 0) pageChild(pagePath, workspace);
    }
    if (pid > 0) {
      running_.push_back(pid);
      return;
    }
    logLine("DEBUG:[VORN-KR730DN][codestage]fork error %s, retry;\n", std::strerror(errno));
    if (!running_.empty()) {
      waitOne();
    } else {
      pauseMillis(kRetryMs);
    }
  }
}

int nextStall(int stall, long long previousSize, long long currentSize) {
  if (currentSize == 0) return 0;
  return currentSize == previousSize ? stall + 1 : 0;
}

bool waitForFirstPage() {
  const std::string path = pageFilePath(workspaceDir(), JobIdChar, 1);
  // CUPS starts the stages together, so ripstage may not have made its
  // markers yet. It makes the ripstage marker first and then the codestage
  // marker: only a ripstage marker seen before, or a codestage marker without
  // it, tells that ripstage has come and gone.
  bool ripstageSeen = false;
  for (int polls = 0;; ++polls) {
    actOnSignal();
    if (firstPageThere(path)) return true;
    logRaw("DEBUG:[VORN-KR730DN][codestage]cannot open ppm file,sleep 1;\n");
    if (ripstageRunning()) {
      ripstageSeen = true;
    } else if (ripstageSeen || markerExists(JobIdChar.c_str(), workspaceDir().c_str(), "codestage")) {
      // ripstage may have written the page just before it ended.
      return firstPageThere(path);
    } else if (polls >= kNoMarkerPolls) {
      logRaw("DEBUG:[VORN-KR730DN][codestage]no stage marker and no page file in the workspace, "
             "ripstage cannot write there; job ends\n");
      return false;
    }
    pauseMillis(kFirstPagePollMs);
  }
}

void openChannel() {
  for (;;) {
    actOnSignal();
    if (initreceiver_jid(&semid, &shmid, CODESTAGE_TAG, JobId) == 1) {
      channelOpen = true;
      return;
    }
    if (!ripstageRunning()) return;
    pauseMillis(kRetryMs);
  }
}

long long readSize() {
  for (;;) {
    actOnSignal();
    if (!channelOpen) return 0;
    const char* text = consume(semid, KIND_SIZE, CODESTAGE_TAG, kSizeWaitMs);
    if (text && text[0] != '\0' && std::strcmp(text, " ") != 0) return std::strtoll(text, nullptr, 10);
    if (text) {
      logLine("DEBUG:[VORN-KR730DN][codestage]can not find size size=%s!\n", text);
      continue;
    }
    // Nothing put yet: wait on while ripstage may still put it.
    if (!ripstageRunning()) return 0;
  }
}

int runPageLoop() {
  const std::string workspace = workspaceDir();
  PageChildren children(pageChildLimit());
  long long expected = 0;
  bool sizeTaken = false;
  long long previous = 0;  // carries over from page to page

  for (int n = 1;; ++n) {
    const std::string path = pageFilePath(workspace, JobIdChar, n);
    logLine("DEBUG:[VORN-KR730DN][codestage]page file %s\n", escapeControl(path).c_str());
    int stall = 0;
    for (;;) {
      actOnSignal();
      children.reapFinished();
      struct stat st {};
      const bool exists = stat(path.c_str(), &st) == 0;
      const long long current = exists ? static_cast<long long>(st.st_size) : 0;
      if (!exists) {
        logRaw("DEBUG:[VORN-KR730DN][codestage]main thread cannot open ppm file;\n");
        if (!ripstageRunning()) {
          logRaw("DEBUG:[VORN-KR730DN][codestage]main thread ripstage is not exist!goto LoopEndOfPage.\n\n");
          return n;
        }
      }
      if (!sizeTaken) {
        expected = readSize();
        sizeTaken = true;
        logLine("DEBUG:[VORN-KR730DN][codestage]expected page size=%lld\n", expected);
        if (expected == 0) expected = current;  // the page as it is now counts as whole
      }
      stall = nextStall(stall, previous, current);
      previous = current;
      if (exists && current >= expected) break;

      pauseMillis(kPagePollMs);
      // While ripstage runs, Ghostscript may spend long on a page: only a
      // page that stopped growing after ripstage ended ends the job.
      if (stall > kStallLimit && !ripstageRunning()) {
        logRaw("DEBUG:[VORN-KR730DN][codestage]main thread ppm file size does not change any more, may be the "
               "ripstage program has already crashed;\n");
        return n;
      }
    }
    children.spawn(path, workspace);
  }
}

void finishJob(int n) {
  deletePipeFile(JobIdChar.c_str(), workspaceDir().c_str());
  if (channelOpen) {
    const std::string notice = "convert-end-" + std::to_string(n);
    produce(semid, notice.c_str(), KIND_FILE, CODESTAGE_TAG);
  }
  // A termination signal that came while the job was being ended still
  // cancels it, as at any earlier moment.
  actOnSignal();
}
