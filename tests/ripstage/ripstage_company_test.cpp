// The end of a ripstage job and the other stages of the job: ripstage alone
// (cupsfilter converting to the page files, a chain cut short) removes its job
// channel, its page files and both markers itself, since nobody else would;
// with another stage holding the channel, from the start or arriving late, it
// leaves them to that stage. A stop while ripstage waits to learn which it is
// ends it as at any other moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness_time.h"
#include "job_channel.h"
#include "ripstage_program_fixture.h"

namespace {

// Who else holds the job channel, and what happens while ripstage waits to
// learn that at its end.
enum class Company {
  None,                  // nobody: ripstage runs alone
  FromTheStart,          // a stage that attaches as soon as the channel is there
  WhileRipstageWaits,    // a stage that starts late and attaches during ripstage's wait
  ChannelRemovedInWait,  // nobody, and the channel is removed during the wait (sendstage ended the job)
  SignalInWait,          // nobody, and CUPS cancels the job during the wait
};

struct EndCase {
  const char* name;
  bool renderFails;  // the document fails after its first page
  Company company;
  int exitStatus;
  bool removesAll;  // ripstage removes the channel, the page files and the markers
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

const EndCase kEndCases[] = {
    {"AloneRendered", false, Company::None, 0, true},
    {"AloneFailed", true, Company::None, 1, true},
    {"HeldFromTheStart", false, Company::FromTheStart, 0, false},
    {"FailedHeldFromTheStart", true, Company::FromTheStart, 1, false},
    {"AttachedWhileRipstageWaits", false, Company::WhileRipstageWaits, 0, false},
    // The removal ends the wait, and the failed job keeps its status.
    {"ChannelRemovedWhileRipstageWaits", true, Company::ChannelRemovedInWait, 1, false},
    {"CancelledWhileRipstageWaits", false, Company::SignalInWait, 0, false},
};

const char* const kTwoPages = "%!PS\n0 0 100 100 rectfill showpage\n0 0 50 50 rectfill showpage\n";
const char* const kFailsAfterPageOne = "%!PS\n0 0 100 100 rectfill showpage\nnosuchoperator\n";

class RipstageEnd : public RipstageProgram, public ::testing::WithParamInterface<EndCase> {
 protected:
  std::string log() const { return readFile(dir_ / "stderr"); }
  std::string waitLine() const {
    return "DEBUG:[VORN-KR730DN][ripstage]no other stage holds the job channel of job " + jobText() + " yet";
  }
  bool waiting() const { return log().find(waitLine()) != std::string::npos; }

  // Waits until ripstage has said that it waits for company; false when it
  // did not within the limit.
  bool waitForTheWait() const {
    const auto deadline = deadlineAfter(120);
    while (!waiting()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::vector<std::string> filesOfTheJob() const {
    std::vector<std::string> files;
    for (const std::string& name : listDir(workspace())) {
      if (name.rfind(jobText() + "-", 0) == 0) files.push_back(name);
    }
    return files;
  }
};

TEST_P(RipstageEnd, RipstageAloneLeavesNothingAndLeavesTheRestToAnotherStage) {
  const EndCase& c = GetParam();
  company_ = c.company == Company::FromTheStart;
  std::unique_ptr<ChannelCompanion> late;
  const pid_t ripstage = start(makeDocument("doc.ps", c.renderFails ? kFailsAfterPageOne : kTwoPages), SMALL_PAGES);
  switch (c.company) {
    case Company::None:
    case Company::FromTheStart:
      break;
    case Company::WhileRipstageWaits:
      late = std::make_unique<ChannelCompanion>(jobId_, [this] { return waiting(); });
      break;
    case Company::ChannelRemovedInWait:
      ASSERT_TRUE(waitForTheWait()) << log();
      removeJobChannel(jobId_);
      break;
    case Company::SignalInWait:
      ASSERT_TRUE(waitForTheWait()) << log();
      kill(ripstage, SIGTERM);
      break;
  }
  const RunResult result = finish(ripstage);
  late.reset();

  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
  EXPECT_EQ(linesStartingWith(result.err, "ERROR:").size(), c.renderFails ? 1u : 0u) << result.err;
  EXPECT_TRUE(listDir(spoolDir()).empty());
  EXPECT_FALSE(fileExists(marker("ripstage")));
  const bool removed =
      result.err.find("DEBUG:[VORN-KR730DN][ripstage]no other stage held the job channel of job " + jobText() + " at") !=
      std::string::npos;
  EXPECT_EQ(removed, c.removesAll) << result.err;
  if (c.removesAll) {
    EXPECT_EQ(filesOfTheJob(), std::vector<std::string>{}) << result.err;
    EXPECT_FALSE(channelKeyInUse(jobId_));
    // The key is free for a later job of the same id.
    JobChannel next;
    EXPECT_EQ(next.initsender_jid("DEBUG:[next]", jobId_), 1);
    next.remove();
  } else {
    EXPECT_EQ(pageFileCount(), c.renderFails ? 1 : 2) << result.err;
    EXPECT_EQ(readFile(marker("codestage")), "codestage");
    EXPECT_EQ(channelKeyInUse(jobId_), c.company != Company::ChannelRemovedInWait);
  }
  if (c.company == Company::SignalInWait) {
    EXPECT_NE(result.err.find("[VORN-KR730DN][ripstage]signal int = 15"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(cancelLog()), workspace() + " " + jobText() + "\n");
  } else {
    EXPECT_FALSE(fileExists(cancelLog()));
  }
}

INSTANTIATE_TEST_SUITE_P(Company, RipstageEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
