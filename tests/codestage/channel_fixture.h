// A job channel of its own for a test, removed at the end. It is codestage's
// own channel (jobChannel), as the code under test puts into that one.
#pragma once

#include <string>

#include "../common/channel_view.h"
#include "codestage_state.h"
#include "codestage_test_support.h"
#include "job_channel.h"

namespace cstest {

class OwnChannel {
 public:
  OwnChannel() : jobId_(uniqueJobId()) {
    ok_ = jobChannel.initsender_jid("DEBUG:[test]", jobId_) == 1;
  }
  ~OwnChannel() { remove(); }
  OwnChannel(const OwnChannel&) = delete;
  OwnChannel& operator=(const OwnChannel&) = delete;

  bool ok() const { return ok_; }
  // Removes the channel, as sendstage does at the end of a job.
  void remove() {
    if (!ok_) return;
    jobChannel.remove();
    channelOpen = false;
    ok_ = false;
  }
  int jobId() const { return jobId_; }
  std::string jobIdText() const { return std::to_string(jobId_); }
  // The text in the ring place of page n.
  std::string ringPlace(int page) const {
    return testsupport::ChannelView(jobChannel.shmid()).place((page - 1) % N_BUFFER);
  }

 private:
  int jobId_;
  bool ok_ = false;
};

}  // namespace cstest
