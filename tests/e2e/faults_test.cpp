// A paper jam that clears, and a job cancelled from the computer in the middle.
#include "e2e_fixture.h"

namespace e2e {
namespace {

const std::string kJam = "打印机卡纸";

class FaultTest : public DriverTest {};

// The printer answers the first lock request with a jam (3019), the next one
// with ok: the jam shows on the queue while it lasts and is gone after the job.
TEST_F(FaultTest, JamIsShownAndClearedAfterTheJob) {
  PrintedJob printed = start(samplePath("sample.pdf"), {"-P", "1-2"}, "LockPrinter? 3019,ok\n");
  ASSERT_GT(printed.job, 0);
  std::string seen;
  waitFor(
      [&] {
        const std::string status = cups().printerStatus(printed.queue) + cups().printerReasons(printed.queue);
        if (status.find(kJam) != std::string::npos) seen = status;
        return !seen.empty() || cups().jobState(printed.job) == "completed";
      },
      120);
  finish(printed);
  EXPECT_NE(seen.find(kJam), std::string::npos) << "the jam never showed on the queue";
  EXPECT_NE(cups().jobLog(printed.job).find("STATE: +" + kJam), std::string::npos);
  expectCompleted(printed, 2);
  EXPECT_EQ(printed.pages.size(), 2u);
  const std::string after = cups().printerStatus(printed.queue) + cups().printerReasons(printed.queue);
  EXPECT_EQ(after.find(kJam), std::string::npos) << after;
}

// A slow printer, so the job is still sending when it is cancelled.
TEST_F(FaultTest, CancelInTheMiddleLeavesNothingBehind) {
  PrintedJob printed = start(samplePath("sample.pdf"), {}, "", 2);
  ASSERT_GT(printed.job, 0);
  const bool sending = sim_->waitForTranscript("RasterObject.Data#", 180);
  ASSERT_TRUE(sending) << "no page data reached the printer:\n" << sim_->transcript();
  const CommandResult cancel = run({"cancel", std::to_string(printed.job)});
  EXPECT_EQ(cancel.status, 0) << cancel.output;
  finish(printed);
  EXPECT_EQ(printed.state, "canceled") << cups().jobDigest(printed.job);
  EXPECT_GE(countLines(printed.transcript, "> CancelJob?"), 1) << printed.transcript;
  EXPECT_LT(printed.pages.size(), 3u);
  // The stages end on their own after the scheduler's signal; give them a moment.
  std::vector<std::string> left;
  waitFor([&] { return (left = leftoversOf(printed.job, cups().workspace())).empty(); }, 30);
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  const std::string entry = printLogEntry(readFile(cups().printLog()), printed.job);
  EXPECT_NE(entry.find("Print Job Canceled from the Computer or USB Lost Connect\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\n" + std::string(26, '=') + "\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace e2e
