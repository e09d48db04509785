// A paper jam that clears, a job cancelled from the computer in the middle,
// and jobs the printer cancels or refuses.
#include "e2e_fixture.h"

namespace e2e {
namespace {

const std::string kJam = "打印机卡纸";
const std::string kJamKeyword = "media-jam-error";  // the standard keyword beside it

class FaultTest : public DriverTest {};

// The printer answers the first lock request with a jam (3019), the next one
// with ok: the jam shows on the queue while it lasts, in the printer's words
// and as the standard keyword in printer-state-reasons, and is gone after the job.
TEST_F(FaultTest, JamIsShownAndClearedAfterTheJob) {
  PrintedJob printed = start(samplePath("sample.pdf"), {"-P", "1-2"}, "LockPrinter? 3019,ok\n");
  ASSERT_GT(printed.job, 0);
  std::string seen;
  std::string seenAlerts;
  waitFor(
      [&] {
        const std::string alerts = cups().printerAlerts(printed.queue);
        const std::string status = cups().printerStatus(printed.queue) + cups().printerReasons(printed.queue);
        if (status.find(kJam) != std::string::npos) seen = status;
        if (alerts.find(kJamKeyword) != std::string::npos) seenAlerts = alerts;
        return (!seen.empty() && !seenAlerts.empty()) || cups().jobState(printed.job) == "completed";
      },
      120);
  finish(printed);
  EXPECT_NE(seen.find(kJam), std::string::npos) << "the jam never showed on the queue";
  EXPECT_NE(seenAlerts.find(kJamKeyword), std::string::npos)
      << "the jam's keyword never showed in printer-state-reasons";
  const std::string log = cups().jobLog(printed.job);
  EXPECT_NE(log.find("STATE: +" + kJam), std::string::npos);
  EXPECT_NE(log.find("STATE: +" + kJamKeyword), std::string::npos);
  expectCompleted(printed, 2);
  EXPECT_EQ(printed.pages.size(), 2u);
  const std::string after = cups().printerStatus(printed.queue) + cups().printerReasons(printed.queue) +
                            cups().printerAlerts(printed.queue);
  EXPECT_EQ(after.find(kJam), std::string::npos) << after;
  EXPECT_EQ(after.find(kJamKeyword), std::string::npos) << after;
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

// The printer ends the job itself: it cancels it at the end of page 1, or
// refuses the lock six times (the fingerprint) and then answers the cancel
// query with something else than 0004. sendstage asks the scheduler to
// cancel the job, which takes the request: the job ends canceled, never
// completed, and the print log says that the printer cancelled it.
struct PrinterEnding {
  const char* name;
  const char* script;
  const char* jobLine;  // a text in the scheduler's log of the job (its ERROR lines lose "ERROR: " there)
};

std::ostream& operator<<(std::ostream& out, const PrinterEnding& c) { return out << c.name; }

class PrinterEndsTheJob : public DriverTest, public ::testing::WithParamInterface<PrinterEnding> {};

TEST_P(PrinterEndsTheJob, JobEndsCanceled) {
  const PrinterEnding& c = GetParam();
  PrintedJob printed = print(samplePath("sample.pdf"), {}, c.script);
  ASSERT_GT(printed.job, 0);
  EXPECT_EQ(printed.state, "canceled") << cups().jobDigest(printed.job);
  const std::string log = cups().jobLog(printed.job);
  EXPECT_NE(log.find("[VORN-KR730DN][sendstage]cupsCancelJob int = 1"), std::string::npos)
      << "the scheduler did not take the cancellation\n" << cups().jobDigest(printed.job);
  EXPECT_NE(log.find(c.jobLine), std::string::npos) << c.jobLine << "\n" << cups().jobDigest(printed.job);
  EXPECT_LE(printed.pages.size(), 1u);
  const std::string entry = printLogEntry(readFile(cups().printLog()), printed.job);
  EXPECT_NE(entry.find("Print Job Canceled from the Printer\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\n" + std::string(26, '=') + "\n"), std::string::npos) << entry;
  std::vector<std::string> left;
  waitFor([&] { return (left = leftoversOf(printed.job, cups().workspace())).empty(); }, 30);
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

INSTANTIATE_TEST_SUITE_P(
    Printer, PrinterEndsTheJob,
    ::testing::Values(PrinterEnding{"CancelledAtTheEndOfPage1", "Event=EndOfPage; 0004\n", "JobCancelled!"},
                      PrinterEnding{"LockRefused", "LockPrinter? 6018,6018,6018,6018,6018,6018\nCancelJob? 0003\n",
                                    "The printer refused the job: the fingerprint was not accepted"}),
    [](const ::testing::TestParamInfo<PrinterEnding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
