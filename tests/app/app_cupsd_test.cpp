// A real cupsd prints through the app as through any IPP Everywhere printer:
// an everywhere queue ("lpadmin -m everywhere") pointing at the app, a PDF
// printed with lp, the pages at the printer simulator.
#include <gtest/gtest.h>

#include <memory>

#include "app_fixture.h"
#include "e2e_fixture.h"
#include "harness.h"
#include "private_cups.h"

namespace apptest {
namespace {

TEST(AppUnderCupsd, AnEverywhereQueuePrintsAPdfThroughTheApp) {
  PrinterApp app;
  PrinterSimulator sim("", 0);
  app.addPrinter("KR730DN", sim.socketUri());
  e2e::PrivateCups cups;

  const e2e::CommandResult added =
      e2e::run({"lpadmin", "-p", "q", "-E", "-v", app.printerUri("KR730DN"), "-m", "everywhere"}, 120);
  ASSERT_EQ(added.status, 0) << added.output;
  // cupsd writes the queue's PPD from the printer's attributes after lpadmin
  // returns; a job queued before its filters are loaded cannot be converted
  // and aborts.
  ASSERT_TRUE(e2e::waitFor([&] { return cups.documentFormats("q").find("application/pdf") != std::string::npos; }, 60))
      << cups.documentFormats("q");
  const int job = cups.print("q", e2e::samplePath("sample.pdf"), {});
  ASSERT_GT(job, 0) << cups.lastOutput();
  ASSERT_TRUE(cups.waitIdle("q", 300)) << cups.jobDigest(job);
  EXPECT_EQ(cups.jobState(job), "completed") << cups.jobDigest(job);

  // The app prints the job it got from cupsd: three pages at the printer.
  EXPECT_TRUE(e2e::waitFor([&] { return app.logText().find("Completed, job-impressions-completed=3") != std::string::npos; }, 120))
      << app.logText().substr(0, 4000);
  sim.stop();
  EXPECT_EQ(sim.pages().size(), 3u) << sim.transcript().substr(0, 3000);
  EXPECT_EQ(e2e::countLines(sim.transcript(), "> UnlockPrinter?"), 1);
}

}  // namespace
}  // namespace apptest
