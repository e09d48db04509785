#include "channel_access.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "debug_line.h"
#include "install_paths.h"
#include "job_channel.h"
#include "send_job.h"

namespace {

using std::chrono::milliseconds;

constexpr int CHANNEL_SETUP_ATTEMPTS = 20;
constexpr milliseconds CHANNEL_SETUP_PAUSE{500};
constexpr milliseconds FAILED_TAKE_PAUSE{500};
// A take waits for its item at most this long at a time, so that a
// termination signal that comes just before the wait blocks is seen soon.
constexpr int TAKE_ROUND_MS = 500;

// Takes one item of kind 1, 2 or 4: the text, or nullopt when the take failed
// (not merely waited in vain). A cancellation point between the rounds of the wait.
std::optional<std::string> takeItem(SendJob& job, int kind) {
  for (;;) {
    errno = 0;
    const std::optional<std::string> text = job.jobChannel.consume(kind, SENDSTAGE_TAG, TAKE_ROUND_MS);
    const int error = errno;
    job.token.check();
    if (text || error != EAGAIN) return text;
  }
}

// Takes one number of the given kind; item names it in the line written for a
// take that holds no usable number.
std::string takeNumber(SendJob& job, int kind, const char* item) {
  for (;;) {
    debugLine(" consume\n");
    const std::optional<std::string> text = takeItem(job, kind);
    if (!text) {
      debugLine(" consume: the wait for item kind %d failed, nothing taken\n", kind);
      pauseFor(job.token, FAILED_TAKE_PAUSE);
      continue;
    }
    debugLine(" consume string= %s \n", text->c_str());
    if (!isEmptyItem(text->c_str())) return *text;
    debugLine("can not find %s size=%s ! \n", item, text->c_str());
  }
}

}  // namespace

bool openJobChannel(SendJob& job) {
  debugLine(" initreceiver\n");
  int result = job.jobChannel.initreceiver_jid(SENDSTAGE_TAG, job.JobId);
  debugLine("   tmpreturn = %d\n", result);
  for (int attempt = 0; result != 1 && attempt < CHANNEL_SETUP_ATTEMPTS; ++attempt) {
    if (attempt > 0) pauseFor(job.token, CHANNEL_SETUP_PAUSE);
    debugLine(" initsender ok\n");
    result = job.jobChannel.initsender_jid_exclusive(SENDSTAGE_TAG, job.JobId);
  }
  if (result != 1) {
    debugLine("the job channel of job %d could not be set up (result %d), the job is abandoned\n", job.JobId, result);
    return false;
  }
  debugLine(" initreceiver ok\n");
  return true;
}

std::string takeCopies(SendJob& job) { return takeNumber(job, KIND_COPIES, "copies"); }

std::string takePageCount(SendJob& job) { return takeNumber(job, KIND_PAGES, "pagescount"); }

bool isEmptyItem(const char* text) {
  return text[0] == '\0' || std::strcmp(text, " ") == 0 || std::strcmp(text, "0") == 0;
}

void removeJobChannel(SendJob& job) {
  const ChannelRemoval removal = job.jobChannel.remove();
  const struct {
    int error;
    const char* line;
  } failures[] = {
      {removal.detachError, " unlinkshm Sem error error number=%d, reason:%s\n"},
      {removal.semaphoreError, " delete Sem error error number=%d, reason:%s\n"},
      {removal.segmentError, " delete deleteshm error error number=%d, reason:%s\n"},
  };
  for (const auto& failure : failures) {
    if (failure.error != 0) debugLine(failure.line, failure.error, std::strerror(failure.error));
  }
}
