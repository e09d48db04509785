#include "announcements.h"

#include <string>

#include "cups_log.h"
#include "job_channel.h"
#include "ripstage_state.h"

namespace {

int atLeastOne(int value, const char* what) {
  if (value >= 1) return value;
  logLine("%sannounced %s %d raised to 1\n", RIP_DEBUG, what, value);
  return 1;
}

void put(int value, int kind, bool& done) {
  std::string text = std::to_string(value);
  jobChannel.produce(text.c_str(), kind, RIP_TAG);
  done = true;
}

}  // namespace

void openJobChannel() {
  int result = jobChannel.initsender_jid(RIP_TAG, JobId);
  if (result != 1) logLine("%sjob channel set-up returned %d\n", RIP_DEBUG, result);
  announced.channelReady = (result == 1);
}

void announceCopies(int copies) { put(atLeastOne(copies, "copies"), KIND_COPIES, announced.copies); }

void announcePageCount(int pages) { put(atLeastOne(pages, "page count"), KIND_PAGES, announced.pageCount); }

void announceSize(int size) { put(atLeastOne(size, "page size"), KIND_SIZE, announced.size); }

void announceRemaining(int size) {
  if (!announced.channelReady) openJobChannel();
  if (!announced.channelReady) return;
  if (!announced.copies) announceCopies(1);
  if (!announced.pageCount) announcePageCount(1);
  if (!announced.size) announceSize(size);
}
