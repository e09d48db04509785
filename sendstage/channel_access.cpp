#include "channel_access.h"

#include <cerrno>
#include <cstring>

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
    const char* text = consume(semid, kind, SENDSTAGE_TAG);
    if (text == nullptr) {
      debugLine(" consume: the wait for item kind %d failed, nothing taken\n", kind);
      cancellationPoint();
      pauseMicros(FAILED_TAKE_PAUSE);
      continue;
    }
    debugLine(" consume string= %s \n", text);
    if (!isEmptyItem(text)) return text;
    debugLine("can not find %s size=%s ! \n", item, text);
  }
}

}  // namespace

bool openJobChannel() {
  debugLine(" initreceiver\n");
  int result = initreceiver_jid(&semid, &shmid, SENDSTAGE_TAG, JobId);
  debugLine("   tmpreturn = %d\n", result);
  for (int attempt = 0; result != 1 && attempt < CHANNEL_SETUP_ATTEMPTS; ++attempt) {
    if (attempt > 0) pauseMicros(CHANNEL_SETUP_PAUSE);
    debugLine(" initsender ok\n");
    result = initsender_jid_exclusive(&semid, &shmid, SENDSTAGE_TAG, JobId);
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
  // Only once: the ids of a removed set and segment may soon name another job's.
  if (shm_send_receve != nullptr && unlinkshm() < 0) {
    debugLine(" unlinkshm Sem error error number=%d, reason:%s\n", errno, std::strerror(errno));
  }
  if (semid >= 0) {
    if (deleteSem(semid) < 0) debugLine(" delete Sem error error number=%d, reason:%s\n", errno, std::strerror(errno));
    semid = -1;
  }
  if (shmid >= 0) {
    if (deleteshm(shmid) < 0) {
      debugLine(" delete deleteshm error error number=%d, reason:%s\n", errno, std::strerror(errno));
    }
    shmid = -1;
  }
}
