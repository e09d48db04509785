// The harness wires a job as cupsd does: a filter's query reaches the
// simulator through the real socket backend (or the USB stand-in), its drain
// request is answered and the reply comes back on the back channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "harness.h"

namespace {

// A patterned page, so that shifted or swapped bytes show up in the comparison. At 100 pixels a
// row takes 13 bytes, 104 bits; byte 12 carries pixels 96 to 99 in its high half, and the mask
// clears the 4 pad bits, which are not part of the picture but are compared with it.
PbmImage testPage() {
  PbmImage page;
  page.width = 100;  // not a multiple of 8
  page.height = 40;
  page.rows.assign(page.bytesPerRow() * page.height, 0);
  for (std::size_t i = 0; i < page.rows.size(); ++i) page.rows[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
  for (unsigned long y = 0; y < page.height; ++y) page.rows[y * page.bytesPerRow() + 12] &= 0xF0;  // pad bits
  return page;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // rfind from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

class JobWiring : public ::testing::TestWithParam<ConnectionKind> {};

// Follows one page in both directions: the probe filter sends three queries and then the page, its
// status lines show what came back, and the simulator's transcript and decoded page show what
// arrived.
TEST_P(JobWiring, QueriesDrainAndRepliesPassThroughTheBackend) {
  TempDir dir;
  const PbmImage page = testPage();
  ASSERT_TRUE(writeTextFile(dir.file("page.jbg"), printersim::encodeJbig(page)));
  PrinterSimulator printer;
  TestInstall install;
  JobSpec spec;
  spec.filters = {programPath("harness_probe_filter")};
  spec.connection = GetParam();
  spec.printer = &printer;
  spec.install = &install;
  spec.env = {"PROBE_COMMANDS=LockPrinter? Status? UnlockPrinter?", "PROBE_PAGE=" + dir.file("page.jbg")};
  JobHarness job;
  job.start(spec);
  EXPECT_TRUE(printer.waitForTranscript("> Event=EndOfPage;", 30));
  const JobResult result = job.wait(30);
  // The page files are complete only once the simulator has stopped, so this comes before pages().
  printer.stop();

  EXPECT_FALSE(result.timedOut);
  ASSERT_EQ(result.filters.size(), 1u);
  EXPECT_TRUE(result.filters[0].exited);
  EXPECT_EQ(result.filters[0].exitCode, 0);
  EXPECT_TRUE(result.backend.exited);
  EXPECT_EQ(result.backend.exitCode, 0);
  const std::string ok = std::to_string(static_cast<int>(1));  // CUPS_SC_STATUS_OK
  // The prefix filters out what the backend writes to the same status pipe. What is left comes
  // from one filter, so its order is fixed.
  EXPECT_EQ(linesStartingWith(job.stderrLines(), "PROBE "),
            (std::vector<std::string>{"PROBE LockPrinter? drain=" + ok + " reply=0002",
                                      "PROBE Status? drain=" + ok + " reply=0002",
                                      "PROBE UnlockPrinter? drain=" + ok + " reply=0003",
                                      "PROBE Event=EndOfPage; drain=" + ok + " reply=0002"}));
  // The transcript gives the size in place of the page data. "RasterObject.Data#" is 18
  // characters, so for a file of 1234 bytes the header has 23, and substr(18, 23 - 19) picks out
  // "1234"; the expected line is "RasterObject.Data#1234= [1234 bytes];".
  const std::string header = "RasterObject.Data#" + std::to_string(std::filesystem::file_size(dir.file("page.jbg"))) + "=";
  EXPECT_EQ(printer.commands(), (std::vector<std::string>{"LockPrinter?", "Status?", "UnlockPrinter?",
                                                          header + " [" + header.substr(18, header.size() - 19) +
                                                              " bytes];",
                                                          "Event=EndOfPage;"}));
  const std::vector<std::string> pages = printer.pages();
  // Fatal on failure, because pages[0] is read next.
  ASSERT_EQ(pages.size(), 1u);
  const PbmImage received = PrinterSimulator::readPbm(pages[0]);
  EXPECT_EQ(received.width, page.width);
  EXPECT_EQ(received.height, page.height);
  EXPECT_EQ(received.rows, page.rows);
}

// Covers the suite's tests defined further down as well, since the test library expands the
// instantiation when the program starts. The lambda makes the names end in Socket or Usb instead
// of 0 or 1.
INSTANTIATE_TEST_SUITE_P(BothKinds, JobWiring, ::testing::Values(ConnectionKind::Socket, ConnectionKind::Usb),
                         [](const auto& info) { return info.param == ConnectionKind::Socket ? "Socket" : "Usb"; });

// Both filters copy their input to their output, so the document reaches the printer only if the
// first filter's output feeds the second. In the argument case just the first filter gets the
// path; the second still reads its standard input.
TEST(JobHarness, ChainsTheFiltersFromTheDocumentToThePrinter) {
  TempDir dir;
  ASSERT_TRUE(writeTextFile(dir.file("doc"), "Copies=2;Event=StartOfJob;"));
  for (bool asArgument : {false, true}) {
    SCOPED_TRACE(asArgument ? "document as argument" : "document on standard input");
    PrinterSimulator printer;
    JobSpec spec;
    spec.filters = {programPath("harness_probe_filter"), programPath("harness_probe_filter")};
    spec.document = dir.file("doc");
    spec.documentAsArgument = asArgument;
    spec.printer = &printer;
    // PROBE_COMMANDS must be set but empty: left unset, the probe would send its default query and
    // the printer would see more than the document.
    spec.env = {"PROBE_ECHO_STDIN=1", "PROBE_COMMANDS="};
    JobHarness job;
    job.start(spec);
    const JobResult result = job.wait(30);
    printer.stop();
    EXPECT_FALSE(result.timedOut);
    ASSERT_EQ(result.filters.size(), 2u);
    EXPECT_EQ(result.filters[0].exitCode, 0);
    EXPECT_EQ(printer.commands(), (std::vector<std::string>{"Copies=2;", "Event=StartOfJob;"}));
  }
}

TEST(JobHarness, RefusesAProgramThatIsNotThere) {
  PrinterSimulator printer;
  JobSpec spec;
  // buildPath() rather than programPath(), which would throw on the unknown name here, before
  // start() is reached.
  spec.filters = {buildPath("no-such-filter")};
  spec.printer = &printer;
  JobHarness job;
  EXPECT_THROW(job.start(spec), std::runtime_error);
}

// Two jobs with filters that wait forever: the first is ended by a signal, the second by the
// deadline.
TEST(JobHarness, SignalReachesEveryFilterAndTheDeadlineKillsWhatIsLeft) {
  PrinterSimulator printer;
  JobSpec spec;
  spec.filters = {programPath("harness_probe_filter"), programPath("harness_probe_filter")};
  spec.printer = &printer;
  spec.env = {"PROBE_COMMANDS=", "PROBE_WAIT=1"};
  {
    JobHarness job;
    job.start(spec);
    ASSERT_TRUE(job.waitForLine("PROBE waiting", 10));
    // The first filter's line alone satisfies waitForLine(), so the lines are counted until both
    // have reported. The probe installs its SIGTERM handler before it writes this line; a signal
    // sent earlier could end a filter by default, without its "PROBE signal" line.
    while (linesStartingWith(job.stderrLines(), "PROBE waiting").size() < 2) {
      ASSERT_TRUE(job.waitForLine("PROBE waiting", 10));
    }
    job.signalJob(SIGTERM);
    const JobResult result = job.wait(30);
    EXPECT_FALSE(result.timedOut);
    // The two lines are identical, so it does not matter which filter reports first.
    EXPECT_EQ(linesStartingWith(job.stderrLines(), "PROBE signal"),
              (std::vector<std::string>{"PROBE signal 15", "PROBE signal 15"}));
  }
  {
    JobHarness job;
    job.start(spec);
    ASSERT_TRUE(job.waitForLine("PROBE waiting", 10));
    // No signal is sent this time, so the filters are still pausing at the deadline.
    const JobResult result = job.wait(0.5);
    EXPECT_TRUE(result.timedOut);
    ASSERT_EQ(result.filters.size(), 2u);
    // The probe turns SIGTERM into a normal exit, so an end by SIGKILL shows that the deadline did
    // it.
    EXPECT_EQ(result.filters[0].signal, SIGKILL);
  }
}

TEST(TestTimeScale, OnlyAPlainFactorFromOneToAHundredStretchesTheLimits) {
  struct Case {
    const char* text;
    double scale;
  };
  // Both bounds are accepted, 1 and 100. A value outside them, such as 0.5 or 101, a trailing
  // character as in "3x", and "nan" all fall back to 1; nullptr stands for the unset variable.
  for (Case c : {Case{nullptr, 1}, Case{"", 1}, Case{"3", 3}, Case{"2.5", 2.5}, Case{"1", 1}, Case{"100", 100},
                 Case{"0.5", 1}, Case{"0", 1}, Case{"-3", 1}, Case{"101", 1}, Case{"3x", 1}, Case{"fast", 1},
                 Case{"nan", 1}}) {
    // Exact comparison works because 2.5 and the whole numbers have exact binary forms. The
    // message replaces a null text, which must not be streamed.
    EXPECT_EQ(timeScaleFrom(c.text), c.scale) << (c.text ? c.text : "(unset)");
  }
}

TEST(TestInstall, HoldsTheWorkspaceAndEmptyStateFilesUntilItGoes) {
  // Declared outside the block so the path can still be checked after the install is destroyed.
  std::string dir;
  {
    TestInstall install;
    dir = install.dir();
    ASSERT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(install.workspace()));
    for (const std::string& file : {install.printerStateFile(), install.duplexFlagFile()}) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_size, 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
    EXPECT_EQ(install.env(), (std::vector<std::string>{"VORNLASER_INSTALL_DIR=" + dir}));
    // The test passes whether or not the cancel program was built: the result and the link must
    // agree with its presence. access() follows the link, so this checks the program behind it.
    const bool built = ::access(programPath("ravlen_cancel_job").c_str(), X_OK) == 0;
    EXPECT_EQ(install.installCancelProgram(), built);
    EXPECT_EQ(::access(install.path("ravlen_cancel_job").c_str(), X_OK) == 0, built);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace

namespace {

// The simulator closes the connection in the middle of the page, and the job must still end by
// itself within the limit on either connection.
TEST_P(JobWiring, APrinterThatDropsTheConnectionEndsTheJob) {
  TempDir dir;
  PbmImage page;
  page.width = 2000;
  page.height = 300;
  page.rows.assign(page.bytesPerRow() * page.height, 0);
  // Noise hardly compresses: the page is 250 * 300 = 75000 bytes raw, so its encoded form stays
  // far above the 1000 bytes at which the connection drops. A plain page could shrink below that.
  // The fixed seed gives the same page on each run.
  std::mt19937 noise(7);
  for (unsigned char& byte : page.rows) byte = static_cast<unsigned char>(noise());
  ASSERT_TRUE(writeTextFile(dir.file("page.jbg"), printersim::encodeJbig(page)));
  PrinterSimulator printer("drop-after-bytes 1000\n");
  JobSpec spec;
  spec.filters = {programPath("harness_probe_filter")};
  spec.connection = GetParam();
  spec.printer = &printer;
  spec.env = {"PROBE_PAGE=" + dir.file("page.jbg")};
  JobHarness job;
  job.start(spec);
  const JobResult result = job.wait(60);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.backend.exited);  // whether it saw the loss depends on how much the kernel buffered
  // waitExit() rather than stop(): the simulator must end by itself after its single connection,
  // and its notes are read only after that.
  ASSERT_TRUE(printer.waitExit(10));
  EXPECT_TRUE(linesStartingWith(printer.notes(), "connection dropped after 1000 bytes").size() == 1)
      << printer.transcript();
}

}  // namespace
