// Who else holds a job channel: the attachment count and the watch that a
// stage runs at its end to learn whether a sendstage takes part.
#include "channel_company.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "job_channel.h"
#include "test_support.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* TAG = "DEBUG:[test]";
constexpr milliseconds kPoll{20};

// A job channel of the test's own, removed at the end.
struct Channel {
  Channel() : key(testsupport::uniqueJobId()) { ok = held.initsender_jid(TAG, key) == 1; }
  ~Channel() { held.remove(); }
  std::unique_ptr<JobChannel> attach() const {
    auto other = std::make_unique<JobChannel>();
    return other->initreceiver_jid(TAG, key) == 1 ? std::move(other) : nullptr;
  }
  int key;
  JobChannel held;
  bool ok = false;
};

TEST(ChannelAttachments, CountsEveryHolderAndEndsWithTheHold) {
  Channel channel;
  ASSERT_TRUE(channel.ok);
  EXPECT_EQ(channel.held.attachments(), 1);
  {
    auto second = channel.attach();
    ASSERT_TRUE(second);
    EXPECT_EQ(channel.held.attachments(), 2);
    EXPECT_EQ(second->attachments(), 2);
  }
  EXPECT_EQ(channel.held.attachments(), 1);
  EXPECT_EQ(JobChannel().attachments(), -1);  // holds no channel
}

struct CompanyCase {
  const char* name;
  // What happens to the channel while the watch runs: after which delay, what.
  milliseconds after;
  std::function<void(Channel&, std::unique_ptr<JobChannel>&)> act;
  ChannelCompany expected;
};

std::ostream& operator<<(std::ostream& out, const CompanyCase& c) { return out << c.name; }

const CompanyCase kCompanyCases[] = {
    // Nobody comes: the watch gives up after the grace period.
    {"NobodyAttaches", milliseconds(0), [](Channel&, std::unique_ptr<JobChannel>&) {}, ChannelCompany::Alone},
    // A holder there from the start, as a sendstage waiting for the printer.
    {"HeldFromTheStart", milliseconds(0), [](Channel& c, std::unique_ptr<JobChannel>& o) { o = c.attach(); },
     ChannelCompany::Shared},
    // A late starter attaches within the grace period.
    {"AttachesLate", milliseconds(300), [](Channel& c, std::unique_ptr<JobChannel>& o) { o = c.attach(); },
     ChannelCompany::Shared},
    // The channel is removed: the job is over.
    {"Removed", milliseconds(300),
     [](Channel& c, std::unique_ptr<JobChannel>&) {
       JobChannel remover;
       if (remover.initreceiver_jid(TAG, c.key) == 1) remover.remove();
     },
     ChannelCompany::Gone},
};

class Company : public ::testing::TestWithParam<CompanyCase> {};

TEST_P(Company, TheWatchTellsWhoElseHoldsTheChannel) {
  const CompanyCase& c = GetParam();
  Channel channel;
  ASSERT_TRUE(channel.ok);
  std::unique_ptr<JobChannel> other;
  if (c.after.count() == 0) c.act(channel, other);
  std::thread later;
  if (c.after.count() > 0) {
    later = std::thread([&] {
      std::this_thread::sleep_for(c.after);
      c.act(channel, other);
    });
  }
  // The grace period is far longer than the delay of any case: a late
  // attachment on a loaded machine still falls inside it.
  const milliseconds grace(c.expected == ChannelCompany::Alone ? 500 : 60000);
  const ChannelCompany seen = watchChannelCompany(channel.held, StopToken(), 1, grace, kPoll);
  if (later.joinable()) later.join();
  EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Company, ::testing::ValuesIn(kCompanyCases),
                         [](const ::testing::TestParamInfo<CompanyCase>& info) { return std::string(info.param.name); });

TEST(CompanyWatch, OwnAttachmentsAreNoCompany) {
  Channel channel;
  ASSERT_TRUE(channel.ok);
  auto ripstage = channel.attach();
  ASSERT_TRUE(ripstage);
  EXPECT_EQ(watchChannelCompany(channel.held, StopToken(), 2, milliseconds(100), kPoll), ChannelCompany::Alone);
  EXPECT_EQ(watchChannelCompany(channel.held, StopToken(), 1, milliseconds(100), kPoll), ChannelCompany::Shared);
}

TEST(CompanyWatch, TheWatchIsACancellationPoint) {
  Channel channel;
  ASSERT_TRUE(channel.ok);
  const StopToken over([] { return true; });
  EXPECT_THROW(watchChannelCompany(channel.held, over, 1, milliseconds(60000), kPoll), JobStopped);
}

}  // namespace
