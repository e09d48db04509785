// codestage at the end of a job without sendstage (an offline conversion, a
// chain cut short): it removes the job channel, the page and plane files and
// the markers, which nobody else would; with a sendstage holding the channel
// it leaves all of them to it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "codestage_run.h"
#include "job_channel.h"
#include "workspace.h"

namespace {

using cstest::pageContent;

struct SenderCase {
  const char* name;
  bool senderAttached;  // a sendstage holds the channel, waiting for the printer
};

std::ostream& operator<<(std::ostream& out, const SenderCase& c) { return out << c.name; }

const SenderCase kSenderCases[] = {
    {"NoSender", false},
    {"SenderWaitingForThePrinter", true},
};

class ChainEnd : public cstest::CodestageRun, public ::testing::WithParamInterface<SenderCase> {
 public:
  std::vector<std::string> filesOfTheJob() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(install.workspace())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(job + "-", 0) == 0) files.push_back(name);
    }
    return files;
  }
};

// ripstage has rendered two pages and let go of the channel; codestage
// converts them and ends.
TEST_P(ChainEnd, CodestageRemovesWhatOnlyAMissingSendstageWouldHaveRemoved) {
  const SenderCase& c = GetParam();
  const std::string content = pageContent(40, 20, 7);
  putSize(static_cast<long long>(content.size()));
  placePage(1, content);
  placePage(2, content);
  std::optional<JobChannel> sender;
  if (c.senderAttached) {
    sender.emplace();
    ASSERT_EQ(sender->initreceiver_jid("DEBUG:[sender]", channel.jobId()), 1);
  }
  channel.letGo();
  unlink(ripMarker.c_str());
  start();
  ASSERT_EQ(waitForEnd(), 0) << log();
  EXPECT_FALSE(cstest::exists(codeMarker));
  const bool removed = log().find("no sendstage took part in job " + job) != std::string::npos;
  if (c.senderAttached) {
    EXPECT_FALSE(removed) << log();
    EXPECT_FALSE(sender->gone());
    EXPECT_TRUE(channelKeyInUse(channel.jobId()));
    EXPECT_TRUE(cstest::exists(plane(1)) && cstest::exists(plane(2))) << log();
  } else {
    EXPECT_TRUE(removed) << log();
    EXPECT_FALSE(channelKeyInUse(channel.jobId()));
    EXPECT_TRUE(filesOfTheJob().empty()) << filesOfTheJob().front();
    // The key is free for a later job of the same id.
    JobChannel next;
    EXPECT_EQ(next.initsender_jid("DEBUG:[next]", channel.jobId()), 1);
    next.remove();
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, ChainEnd, ::testing::ValuesIn(kSenderCases),
                         [](const ::testing::TestParamInfo<SenderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class ChainEndAfterALostPage : public cstest::CodestageRun {};

// A page is lost while ripstage still runs; sendstage, once it has the end
// notice, ends the job and removes the channel while codestage waits for
// ripstage's end: the job still ends with status 1, as a failed one.
TEST_F(ChainEndAfterALostPage, TheChannelsRemovalKeepsTheFailedStatus) {
  const std::string content = pageContent(40, 20, 9);
  putSize(static_cast<long long>(content.size()));
  placePage(1, content);
  ASSERT_EQ(mkdir(plane(2).c_str(), 0700), 0);  // stands where the plane file goes
  placePage(2, content);
  start();
  ASSERT_TRUE(waitForLog("ERROR: Page 2 of the job was lost")) << log();
  channel.remove();
  EXPECT_EQ(waitForEnd(), 1) << log();
}

}  // namespace
