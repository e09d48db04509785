#include "channel_access.h"

#include <cstring>
#include <optional>

#include "debug_line.h"
#include "install_paths.h"
#include "job_channel.h"
#include "sendstage_state.h"

namespace {

constexpr int CHANNEL_SETUP_ATTEMPTS = 20;
constexpr long CHANNEL_SETUP_PAUSE = 500000;  // microseconds
constexpr long FAILED_TAKE_PAUSE = 500000;

// Takes one number of the given kind; item names it in the line written for a
// take that holds no usable number.
std::string takeNumber(int kind, const char* item) {
  for (;;) {
    debugLine(" consume\n");
    const std::optional<std::string> text = jobChannel.consume(kind, SENDSTAGE_TAG);
    if (!text) {
      debugLine(" consume: the wait for item kind %d failed, nothing taken\n", kind);
      cancellationPoint();
      pauseMicros(FAILED_TAKE_PAUSE);
      continue;
    }
    debugLine(" consume string= %s \n", text->c_str());
    if (!isEmptyItem(text->c_str())) return *text;
    debugLine("can not find %s size=%s ! \n", item, text->c_str());
  }
}

}  // namespace

bool openJobChannel() {
  debugLine(" initreceiver\n");
  int result = jobChannel.initreceiver_jid(SENDSTAGE_TAG, JobId);
  debugLine("   tmpreturn = %d\n", result);
  for (int attempt = 0; result != 1 && attempt < CHANNEL_SETUP_ATTEMPTS; ++attempt) {
    if (attempt > 0) pauseMicros(CHANNEL_SETUP_PAUSE);
    debugLine(" initsender ok\n");
    result = jobChannel.initsender_jid_exclusive(SENDSTAGE_TAG, JobId);
  }
  if (result != 1) {
    debugLine("the job channel of job %d could not be set up (result %d), the job is abandoned\n", JobId, result);
    return false;
  }
  debugLine(" initreceiver ok\n");
  return true;
}

std::string takeCopies() { return takeNumber(KIND_COPIES, "copies"); }

std::string takePageCount() { return takeNumber(KIND_PAGES, "pagescount"); }

bool isEmptyItem(const char* text) {
  return text[0] == '\0' || std::strcmp(text, " ") == 0 || std::strcmp(text, "0") == 0;
}

void removeJobChannel() {
  const ChannelRemoval removal = jobChannel.remove();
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
