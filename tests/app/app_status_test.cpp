// What the printer says reaches IPP clients: a jam at the printer shows as
// media-jam while it lasts and not after; a Cancel-Job reaches the printer
// as the driver's cancellation (CancelJob?) and leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app_fixture.h"
#include "e2e_fixture.h"
#include "harness.h"
#include "private_cups.h"

namespace apptest {
namespace {

class AppStatusTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { app_ = std::make_unique<PrinterApp>(); }
  static void TearDownTestSuite() { app_.reset(); }

 protected:
  std::string addPrinter(const std::string& script, int ppm = 0) {
    sim_ = std::make_unique<PrinterSimulator>(script, 0, ppm);
    const std::string name = "KR730DN-" + std::to_string(++printers_);
    app_->addPrinter(name, sim_->socketUri());
    return name;
  }

  static std::unique_ptr<PrinterApp> app_;
  static int printers_;
  std::unique_ptr<PrinterSimulator> sim_;
};

std::unique_ptr<PrinterApp> AppStatusTest::app_;
int AppStatusTest::printers_ = 0;

bool hasReason(const std::string& reasons, const std::string& reason) { return reasons.find(reason) != std::string::npos; }

TEST_F(AppStatusTest, AJamShowsAsMediaJamWhileItLastsAndNotAfter) {
  // The printer answers the first three lock requests with a jam (3019).
  const std::string printer = addPrinter("LockPrinter? 3019,3019,3019\n");
  EXPECT_EQ(app_->printerReasons(printer), "none");
  const int job = app_->submit(printer, e2e::samplePath("sample.pdf"), "application/pdf");
  ASSERT_GT(job, 0);
  std::string reasons;
  EXPECT_TRUE(e2e::waitFor([&] { return hasReason(reasons = app_->printerReasons(printer), "media-jam"); }, 60))
      << reasons;
  // While the jam lasts the job says so in the printer's words; sendstage's
  // standard keyword beside the text is no message.
  std::set<std::string> messages;
  EXPECT_TRUE(e2e::waitFor([&] {
    messages.insert(app_->jobMessage(printer, job));
    return sim_->waitForTranscript("< 0002", 0.1);
  }, 60));
  EXPECT_EQ(messages.count("打印机卡纸"), 1u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages.count("media-jam-error"), 0u) << ::testing::PrintToString(messages);
  // Locked: the jam is over while the job still prints.
  EXPECT_TRUE(e2e::waitFor([&] { return !hasReason(app_->printerReasons(printer), "media-jam"); }, 30));
  EXPECT_EQ(app_->waitJobEnd(printer, job), "completed");
  EXPECT_EQ(app_->printerReasons(printer), "none");
  sim_->stop();
  EXPECT_EQ(sim_->pages().size(), 3u);
}

TEST_F(AppStatusTest, CancelJobMidJobCancelsAtThePrinterAndLeavesNothing) {
  // Ten seconds a page: the job is still printing when it is cancelled.
  const std::string printer = addPrinter("", 6);
  const int job = app_->submit(printer, e2e::samplePath("sample.pdf"), "application/pdf");
  ASSERT_GT(job, 0);
  ASSERT_TRUE(sim_->waitForTranscript("> Event=EndOfPage;", 120));
  EXPECT_EQ(app_->cancel(printer, job), 0);
  EXPECT_EQ(app_->waitJobEnd(printer, job), "canceled");
  // The printer was told and answered that the job is cancelled (which unlocks it).
  EXPECT_TRUE(sim_->waitForTranscript("> CancelJob?", 60));
  EXPECT_TRUE(sim_->waitForTranscript("< 0004", 60));
  const int stageJob = lastStageJobId(app_->printLog());
  EXPECT_TRUE(e2e::waitFor([&] { return e2e::leftoversOf(stageJob, app_->workspace()).empty(); }, 30))
      << ::testing::PrintToString(e2e::leftoversOf(stageJob, app_->workspace()));
  EXPECT_TRUE(std::filesystem::is_empty(app_->workspace()));
  const std::string entry = e2e::printLogEntry(readTextFile(app_->printLog()), stageJob);
  EXPECT_NE(entry.find("Print Job Canceled from the Computer"), std::string::npos) << entry;

  // The printer is free again: the next job locks it and prints.
  const int next = app_->submit(printer, e2e::samplePath("sample.pdf"), "application/pdf",
                                {{"integer", "copies", "1"}});
  ASSERT_GT(next, 0);
  EXPECT_EQ(app_->waitJobEnd(printer, next, 300), "completed");
}

}  // namespace
}  // namespace apptest
