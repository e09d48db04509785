// Cancellation at any moment: whole jobs (ripstage | codestage | sendstage,
// real Ghostscript, the real socket backend, the printer simulator) are sent
// the termination signal in every filter's process group, as the scheduler
// cancels a job, after a seeded random delay that falls anywhere from before
// the printer is locked to after the last page. Each shard runs its jobs one
// after another; the shards run side by side under ctest.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "e2e_fixture.h"
#include "harness.h"
#include "stress_support.h"

namespace {

constexpr int kShards = 8;
constexpr int kJobsPerShard = 8;
constexpr int kPages = 4;
// The first job of a shard is signalled only once it has ended by itself; its
// length L sets the range of the later delays: every other job is signalled
// anywhere in [0, L + kDelayBeyondEndMs] from the start; the rest a random
// 0 to kAfterEventMs after a random event of the printer's transcript, so that
// the few moments in which the pages are sent are hit as well.
constexpr int kDelayBeyondEndMs = 600;
constexpr int kAfterEventMs = 250;
const char* const kEvents[] = {"> LockPrinter?",    "> Event=StartOfJob;", "> RasterObject.Data#", "page 001 decoded",
                               "page 002 decoded",  "page 003 decoded",    "page 004 decoded",     "> Event=EndOfJob;",
                               "> UnlockPrinter?"};
constexpr double kLongestJobSeconds = 120;
constexpr double kExitWaitSeconds = 10;

const char* const kStages[] = {"ripstage", "codestage", "sendstage"};
// The first lines of the three programs (their signal handlers are in place
// by then: sendstage installs them before its first line, the others right
// after theirs).
const char* const kStartLines[] = {"[ripstage]device_type", "[codestage]start time", "[sendstage]main() entry."};

int failureCount() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failures += result->GetTestPartResult(i).failed();
  return failures;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

int countContaining(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// Where the job stood when the signal was sent, for the run's summary.
std::string moment(const PrinterSimulator& printer, const JobHarness& job) {
  if (anyContains(job.stderrLines(), "Program End!")) return "after the job";
  const std::vector<std::string> commands = printer.commands();
  if (!anyContains(commands, "LockPrinter?")) return "before the lock";
  const int pages = countContaining(commands, "Event=EndOfPage;");
  return pages == 0 ? "before page 1" : "after page " + std::to_string(pages);
}

// Waits until no process is left in the filters' groups; what is left then.
std::vector<std::string> waitForGroupsToEmpty(const std::vector<pid_t>& groups, double seconds) {
  const auto deadline = deadlineAfter(seconds);
  std::vector<std::string> left = stress::processesInGroups(groups);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = stress::processesInGroups(groups);
  }
  return left;
}

class CancelAtAnyMoment : public ::testing::TestWithParam<int> {
 protected:
  // Signals the job delayMs after event (a transcript text; empty: the start
  // of the three programs), or once it has ended when delayMs is negative;
  // returns the milliseconds from its start to the signal.
  int cancelOneJob(const std::string& event, int delayMs, const std::string& document);
  std::map<std::string, int> moments_;
};

int CancelAtAnyMoment::cancelOneJob(const std::string& event, int delayMs, const std::string& document) {
  TestInstall install;
  if (!install.installCancelProgram()) {
    ADD_FAILURE() << "the cancel program is not built";
    return 0;
  }
  TempDir tmp("vorn-stress-tmp");
  TempDir documentDir("vorn-stress-doc");
  EXPECT_TRUE(writeTextFile(documentDir.file("document.ps"), document));
  PrinterSimulator printer("", 1);

  const int jobId = stress::nextJobId();
  JobSpec spec;
  spec.filters = {programPath("ripstage"), programPath("codestage"), programPath("sendstage")};
  spec.document = documentDir.file("document.ps");
  spec.printer = &printer;
  spec.install = &install;
  spec.ppd = std::string(VORN_SOURCE_DIR) + "/ppd/vornlaser.ppd";
  spec.jobId = std::to_string(jobId);
  spec.options = "PageSize=A6 Resolution=300dpi";
  spec.env = {"CUPS_SERVER=/nonexistent/cups.sock", "TMPDIR=" + tmp.path()};
  SCOPED_TRACE("job " + spec.jobId + ", signal " +
               (delayMs < 0 ? "after its end" : std::to_string(delayMs) + " ms after " + (event.empty() ? "the start" : event)));

  const int failuresBefore = failureCount();
  JobHarness job;
  job.start(spec);
  const std::vector<pid_t> groups = job.filterPids();
  // A signal that comes before a program has even started kills it, as it
  // would under the scheduler; the moments drawn start once all three run.
  for (const char* line : kStartLines) EXPECT_TRUE(job.waitForLine(line, kExitWaitSeconds)) << line;
  const auto started = std::chrono::steady_clock::now();
  if (!event.empty()) {
    EXPECT_TRUE(printer.waitForTranscript(event, kLongestJobSeconds)) << event;
  }
  if (delayMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  } else {
    EXPECT_TRUE(job.waitForLine("Program End!", kLongestJobSeconds)) << "the job did not end by itself";
  }
  const int elapsedMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  const std::string when = moment(printer, job);
  ++moments_[when];
  SCOPED_TRACE("signal " + when);
  job.signalJob(SIGTERM);

  // Every filter and every child of one (Ghostscript, page converters, the
  // cancel program) must be gone by itself before the harness reaps them.
  const std::vector<std::string> left = waitForGroupsToEmpty(groups, kExitWaitSeconds);
  EXPECT_EQ(left, std::vector<std::string>{}) << "still running after the cancellation";
  const JobResult result = job.wait(kExitWaitSeconds);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.filters.size(), 3u);
  for (std::size_t i = 0; i < result.filters.size() && i < 3; ++i) {
    EXPECT_TRUE(result.filters[i].exited) << kStages[i] << " ended by signal " << result.filters[i].signal;
    EXPECT_EQ(result.filters[i].exitCode, 0) << kStages[i];
  }
  printer.stop();

  const std::vector<std::string> status = job.stderrLines();
  for (const std::string& note : printer.notes()) EXPECT_EQ(note.find("malformed"), std::string::npos) << note;
  const std::vector<std::string> commands = printer.commands();
  const bool sendstageCancelled = anyContains(status, "[VORN-KR730DN][sendstage]signal SIGTERM int = 15");
  if (sendstageCancelled && anyContains(commands, "LockPrinter?")) {
    EXPECT_TRUE(anyContains(commands, "CancelJob?")) << printer.transcript();
  }
  EXPECT_TRUE(sendstageCancelled || anyContains(status, "Program End!")) << "sendstage neither ended nor cancelled";

  EXPECT_EQ(stress::leftoversOf(jobId, install.workspace()), std::vector<std::string>{});
  EXPECT_EQ(stress::processesInGroups(groups), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the spool file is left in " << tmp.path();
  if (failureCount() > failuresBefore) {
    std::cout << "status lines of job " << jobId << ":\n";
    for (const std::string& line : status) std::cout << "  " << line << "\n";
  }
  stress::removeChannel(jobId);
  return elapsedMs;
}

TEST_P(CancelAtAnyMoment, EveryStageEndsCleanly) {
  const std::uint32_t seed = stress::runSeed() + static_cast<std::uint32_t>(GetParam());
  std::cout << "cancellation shard " << GetParam() << ": seed " << seed << " (VORN_STRESS_SEED=" << stress::runSeed()
            << " repeats the run)\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  const std::string document = stress::barDocument({GetParam() + 1}, kPages);
  const int lengthMs = cancelOneJob("", -1, document);
  std::cout << "  an uncancelled job took " << lengthMs << " ms\n";
  std::uniform_int_distribution<int> anyMoment(0, lengthMs + kDelayBeyondEndMs);
  std::uniform_int_distribution<std::size_t> anyEvent(0, std::size(kEvents) - 1);
  std::uniform_int_distribution<int> afterEvent(0, kAfterEventMs);
  for (int n = 1; n < kJobsPerShard; ++n) {
    if (n % 2 == 1) {
      cancelOneJob("", anyMoment(random), document);
    } else {
      const std::string event = kEvents[anyEvent(random)];
      cancelOneJob(event, afterEvent(random), document);
    }
  }
  for (const auto& [when, count] : moments_) std::cout << "  signal " << when << ": " << count << " jobs\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, CancelAtAnyMoment, ::testing::Range(0, kShards));

}  // namespace
