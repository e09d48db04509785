// A job channel of its own for a test, removed at the end. The test holds it
// as ripstage and sendstage do; a job under test opens it as codestage does.
#pragma once

#include <string>

#include "../common/channel_view.h"
#include "codestage_job.h"
#include "codestage_test_support.h"
#include "job_channel.h"

namespace cstest {

class OwnChannel {
 public:
  OwnChannel() : jobId_(uniqueJobId()) { ok_ = own_.initsender_jid("DEBUG:[test]", jobId_) == 1; }
  ~OwnChannel() { remove(); }
  OwnChannel(const OwnChannel&) = delete;
  OwnChannel& operator=(const OwnChannel&) = delete;

  bool ok() const { return ok_; }
  // Removes the channel, as sendstage does at the end of a job; after
  // letGo(), whatever of it is still there.
  void remove() {
    if (!ok_) return;
    if (own_.semid() < 0) own_.initreceiver_jid("DEBUG:[test]", jobId_);
    own_.remove();
    ok_ = false;
  }
  // Lets go of the test's hold on the channel, which stays, as ripstage does
  // at its end.
  void letGo() { own_ = JobChannel(); }
  int jobId() const { return jobId_; }
  std::string jobIdText() const { return std::to_string(jobId_); }
  // The test's own hold on the channel: what it puts and takes.
  JobChannel& held() { return own_; }
  // Opens the channel in job, as codestage's main process does.
  bool openIn(CodestageJob& job) const {
    JobChannel opened;
    if (opened.initreceiver_jid("DEBUG:[test]", jobId_) != 1) return false;
    job.channel = std::move(opened);
    return true;
  }
  // The text in the ring place of page n.
  std::string ringPlace(int page) const {
    return testsupport::ChannelView(own_.shmid()).place((page - 1) % N_BUFFER);
  }

 private:
  int jobId_;
  JobChannel own_;
  bool ok_ = false;
};

}  // namespace cstest
