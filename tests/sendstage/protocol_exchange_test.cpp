// The printer commands through the real CUPS socket backend and the printer
// simulator: the probe filter runs the named commands as a job's filter, the
// simulator answers as its script tells it, and the tests read the status
// lines, the printer's transcript and the state files.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>

#include "harness.h"

namespace {

constexpr const char* JOB = "4711";
constexpr const char* QUEUE = "VORN-KR730DN";

struct ProbeRun {
  std::vector<std::string> lines;     // status lines of the job (probe and backend)
  std::vector<std::string> commands;  // what the printer received
  std::string transcript;
  std::string stateLine;              // the job's line of the printer state file
};

class Exchange : public ::testing::Test {
 protected:
  // Runs the probe with the given steps against a printer with the given script.
  ProbeRun run(const std::string& steps, const std::string& script, double timeoutSeconds,
               const std::string& workDir = std::string()) {
    PrinterSimulator printer(script);
    JobHarness job;
    JobSpec spec;
    spec.filters = {buildPath("tests/sendstage/protocol_probe")};
    spec.printer = &printer;
    spec.install = &install_;
    spec.env = {"PROTOCOL_STEPS=" + steps};
    spec.workDir = workDir;
    spec.jobId = JOB;
    spec.queue = QUEUE;
    job.start(spec);
    JobResult result = job.wait(timeoutSeconds);
    EXPECT_FALSE(result.timedOut) << "steps " << steps;
    printer.stop();
    ProbeRun out;
    out.lines = job.stderrLines();
    out.commands = printer.commands();
    out.transcript = printer.transcript();
    for (const std::string& line : readLines(install_.printerStateFile()))
      if (line.rfind(std::string(JOB) + "->", 0) == 0) out.stateLine = line;
    EXPECT_EQ(out.transcript.find("# malformed"), std::string::npos) << out.transcript;
    return out;
  }

  TestInstall install_;
};

long count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Index of the first line at or after from that equals line; lines.size() when none.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

bool has(const std::vector<std::string>& lines, const std::string& line) { return count(lines, line) > 0; }

std::vector<std::string> commandsNamed(const std::vector<std::string>& commands, const std::string& name) {
  std::vector<std::string> out;
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(out),
               [&name](const std::string& c) { return c == name; });
  return out;
}

const std::string TAG = "DEBUG:[VORN-KR730DN][sendstage]";

TEST_F(Exchange, LockAfterJamReportsTheJamThenClearsIt) {
  ProbeRun r = run("lock", "LockPrinter? 3019,0002", 60);
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(r.commands, (std::vector<std::string>{"LockPrinter?", "LockPrinter?"}));
  const std::size_t jam = indexOf(r.lines, "STATE: +打印机卡纸");
  const std::size_t info = indexOf(r.lines, "INFO: 打印机卡纸", jam);
  const std::size_t failed = indexOf(r.lines, TAG + "LockPrinter FAILED!", info);
  const std::size_t printing = indexOf(r.lines, "INFO:打印中…………", failed);
  const std::size_t ok = indexOf(r.lines, TAG + "LockPrinter OK!", printing);
  const std::size_t cleared = indexOf(r.lines, "STATE: -打印机卡纸", ok);
  EXPECT_LT(cleared, r.lines.size()) << "jam, failure, lock and clearing in this order";
  EXPECT_EQ(count(r.lines, "STATE: -通讯错误"), 1);  // one ClearStatus
  EXPECT_EQ(r.stateLine, std::string(JOB) + "->" + QUEUE + "->OK");
}

TEST_F(Exchange, FingerLiftRequestCountsAsLocked) {
  ProbeRun r = run("lock", "LockPrinter? 6244", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(r.commands, std::vector<std::string>{"LockPrinter?"});
  EXPECT_LT(indexOf(r.lines, "STATE: +请离开手指"), indexOf(r.lines, "INFO: 请离开手指"));
  EXPECT_TRUE(has(r.lines, "STATE: -请离开手指"));
}

TEST_F(Exchange, FiveFingerprintRefusalsThenLock) {
  ProbeRun r = run("lock", "LockPrinter? 6018,6021,6033,6035,6245,0002", 120);
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(commandsNamed(r.commands, "LockPrinter?").size(), 6u);
  EXPECT_EQ(count(r.lines, TAG + "LockPrinter FAILED!"), 5);
  EXPECT_TRUE(has(r.lines, "STATE: +该指纹不存在"));
  EXPECT_TRUE(has(r.lines, "STATE: +指纹模块通讯错误"));
}

// The sixth refusal gives up; the job's line records it, no stray file appears
// in the working directory, and the unlock of a job that never locked is
// followed by exactly one cancel query.
TEST_F(Exchange, SixthFingerprintRefusalGivesUpThenUnlockCancelsOnce) {
  TempDir work("vorn-probe-work");
  ProbeRun r = run("lock,unlock:1", "LockPrinter? 6018,6018,6033,6018,6035,6018", 150, work.path());
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=1 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(commandsNamed(r.commands, "LockPrinter?").size(), 6u);
  EXPECT_EQ(count(r.lines, TAG + "LockPrinter FAILED!"), 5);
  ASSERT_GE(r.commands.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(r.commands.end() - 2, r.commands.end()),
            (std::vector<std::string>{"UnlockPrinter?", "CancelJob?"}));
  EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), 1u);
  EXPECT_TRUE(has(r.lines, TAG + "Unlocked!,a=3;"));
  EXPECT_TRUE(has(r.lines, "PROBE:unlock result=0 lock=0 cancel=1 comm=0 resend=0"));
  // Nothing lands in the working directory; the cancel answer 4 is the job's last state.
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
  EXPECT_EQ(r.stateLine, std::string(JOB) + "->" + QUEUE + "->Print Job deleated");
}

TEST_F(Exchange, FingerprintGiveUpIsRecordedInTheJobsStateLine) {
  // Only the lock step: the last record of the job is the give-up.
  ProbeRun r = run("lock", "LockPrinter? 6021,6021,6021,6021,6021,6021", 150);
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=1 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(r.stateLine, std::string(JOB) + "->" + QUEUE + "->Finger Print Certificate Error");
}

TEST_F(Exchange, SixUnansweredLockQueriesReportCommunicationError) {
  ProbeRun r = run("lock", "LockPrinter? none,1002,none,none,3019,none,none,none", 200);
  EXPECT_TRUE(has(r.lines, "PROBE:lock result=1 lock=0 cancel=0 comm=1 resend=0"));
  EXPECT_EQ(commandsNamed(r.commands, "LockPrinter?").size(), 8u);
  EXPECT_TRUE(has(r.lines, "INFO:打印未锁定"));
  const std::size_t info = indexOf(r.lines, "INFO: 通讯错误");
  EXPECT_LT(info, indexOf(r.lines, "STATE: +通讯错误", info));
  EXPECT_EQ(r.stateLine, std::string(JOB) + "->" + QUEUE + "->Failed to connect to printer");
}

// "Status?" waits 1 s, then up to three further reads of 1 s: a reply within the
// first further read counts; one that arrives only during the third does not.
TEST_F(Exchange, StatusReplyDuringFirstFurtherReadCounts) {
  ProbeRun r = run("status", "Status? late:1500:0002", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:status result=2 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_TRUE(has(r.lines, TAG + " reply = 0002,further reads=1;"));
}

TEST_F(Exchange, StatusReplyOnTheLastAllowedFurtherReadLeavesItUnanswered) {
  ProbeRun r = run("status", "Status? late:3500:0002", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:status result=-1 lock=0 cancel=0 comm=1 resend=0"));
  EXPECT_TRUE(has(r.lines, TAG + " reply = 0002,further reads=3;"));
  EXPECT_FALSE(has(r.lines, "INFO:打印中…………"));  // the late code is not reported
}

// A hang-up signal during the first read does not cut the wait for the reply short.
TEST_F(Exchange, SignalDuringAReadDoesNotShortenTheWait) {
  PrinterSimulator printer("Status? late:1500:0002");
  JobHarness job;
  JobSpec spec;
  spec.filters = {buildPath("tests/sendstage/protocol_probe")};
  spec.printer = &printer;
  spec.install = &install_;
  spec.env = {"PROTOCOL_STEPS=status"};
  spec.jobId = JOB;
  job.start(spec);
  ASSERT_TRUE(job.waitForLine(TAG + "Status? drain status=", 20));  // the first read has begun
  job.signalJob(SIGHUP);
  ASSERT_FALSE(job.wait(30).timedOut);
  printer.stop();
  const std::vector<std::string> lines = job.stderrLines();
  EXPECT_TRUE(has(lines, "PROBE:status result=2 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_TRUE(has(lines, TAG + " reply = 0002,further reads=1;"));
}

TEST_F(Exchange, UnlockWithTwelveCopiesSleepsAfterEveryQuery) {
  ProbeRun r = run("lock,unlock:12", "UnlockPrinter? 1001,3019,0003", 90);
  EXPECT_TRUE(has(r.lines, "PROBE:unlock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(commandsNamed(r.commands, "UnlockPrinter?").size(), 3u);
  EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), 0u);
  const std::string query = TAG + " message = UnlockPrinter?";
  const std::string sleep = TAG + "UnlockPrinter copies=12,sleep 5s;";
  EXPECT_EQ(count(r.lines, sleep), 3);
  // Each query is followed by its sleep before the next query, the last one too.
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t q = indexOf(r.lines, query, at);
    std::size_t s = indexOf(r.lines, sleep, q);
    ASSERT_LT(s, r.lines.size());
    EXPECT_GT(indexOf(r.lines, query, q + 1), s);
    at = s + 1;
  }
  EXPECT_TRUE(has(r.lines, TAG + "Unlocked!,a=3;"));
}

TEST_F(Exchange, UnlockWithNineCopiesDoesNotSleep) {
  ProbeRun r = run("lock,unlock:9", "", 30);
  EXPECT_EQ(commandsNamed(r.commands, "UnlockPrinter?").size(), 1u);
  EXPECT_EQ(count(r.lines, TAG + "UnlockPrinter copies=9,sleep 5s;"), 0);
  EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), 0u);  // it was locked
}

TEST_F(Exchange, StatusPollingWaitsOutMemoryFullThenConfirmsTheCancellation) {
  ProbeRun r = run("checkstatus", "Status? 3038,3038,0004", 30);
  EXPECT_EQ(r.commands, (std::vector<std::string>{"Status?", "Status?", "Status?", "CancelJob?"}));
  EXPECT_EQ(count(r.lines, "STATE: +内存不足请等待"), 2);
  EXPECT_TRUE(has(r.lines, "PROBE:checkstatus result=0 lock=0 cancel=1 comm=0 resend=0"));
}

TEST_F(Exchange, StatusPollingAsksToCancelAfterFourUnansweredQueries) {
  ProbeRun r = run("checkstatus", "Status? none,none,none,none", 60);
  EXPECT_EQ(r.commands, (std::vector<std::string>{"Status?", "Status?", "Status?", "Status?", "CancelJob?"}));
  EXPECT_TRUE(has(r.lines, TAG + "CheckStatus,a=6,break can not communicate;"));
  EXPECT_TRUE(has(r.lines, "PROBE:checkstatus result=0 lock=0 cancel=1 comm=1 resend=0"));
}

TEST_F(Exchange, UnlockAsksToCancelAfterFourUnansweredQueries) {
  ProbeRun r = run("lock,unlock:1", "UnlockPrinter? none,none,none,none", 60);
  EXPECT_EQ(commandsNamed(r.commands, "UnlockPrinter?").size(), 4u);
  EXPECT_EQ(r.commands.back(), "CancelJob?");
  EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), 1u);
  EXPECT_TRUE(has(r.lines, "PROBE:unlock result=0 lock=1 cancel=1 comm=1 resend=0"));
}

// "<item>,<item>,...": more answers than the poll may ask for (a query a
// second for longer than the test waits).
std::string forever(const std::string& item) {
  std::string items = item;
  for (int i = 1; i < 400; ++i) items += "," + item;
  return items;
}

// A printer that reports being busy or in error for ever: the unlock gives up
// at its time limit, with an ERROR line quoting the printer's last answer.
TEST_F(Exchange, UnlockGivesUpWhenThePrinterStaysBusyOrInError) {
  for (const std::string code : {"1001", "3019", "3038", "0002"}) {
    ProbeRun r = run("lock,unlock:1:3", "LockPrinter? 0002\nUnlockPrinter? " + forever(code), 60);
    EXPECT_TRUE(has(r.lines, "PROBE:unlock result=1 lock=1 cancel=0 comm=0 resend=0")) << code;
    EXPECT_TRUE(has(r.lines, "ERROR: The printer did not finish the job in the time allowed; its last answer to "
                             "\"UnlockPrinter?\" was \"" + code + "\", most likely it is stuck (paper jam, open "
                             "cover, no paper) or still busy with another job"))
        << code;
    EXPECT_GE(commandsNamed(r.commands, "UnlockPrinter?").size(), 2u) << code;
    EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), 0u) << code;
  }
}

// "Not locked" leaves nothing to unlock: one query, and after a lock that
// failed the one cancel query of such a job.
TEST_F(Exchange, UnlockEndsWhenThePrinterIsNotLocked) {
  ProbeRun locked = run("lock,unlock:1", "UnlockPrinter? " + forever("1002"), 30);
  EXPECT_TRUE(has(locked.lines, "PROBE:unlock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(commandsNamed(locked.commands, "UnlockPrinter?").size(), 1u);
  EXPECT_EQ(commandsNamed(locked.commands, "CancelJob?").size(), 0u);
  EXPECT_TRUE(has(locked.lines, TAG + "Not locked, nothing to unlock;"));

  ProbeRun neverLocked = run("unlock:1", "UnlockPrinter? " + forever("1002"), 30);
  EXPECT_TRUE(has(neverLocked.lines, "PROBE:unlock result=0 lock=0 cancel=1 comm=0 resend=0"));
  EXPECT_EQ(neverLocked.commands, (std::vector<std::string>{"UnlockPrinter?", "CancelJob?"}));
}

// Answers the unlock does not expect are tried five times; a printer that
// reports the job cancelled but refuses to cancel it, three times.
TEST_F(Exchange, UnlockGivesUpOnAnswersItCannotUse) {
  struct Case {
    std::string script;
    std::size_t unlockQueries, cancelQueries;
    const char* error;
  };
  const Case cases[] = {
      {"UnlockPrinter? " + forever("7777"), 5, 0,
       "ERROR: The printer answered the unlock 5 times with what it should not; its last answer to "
       "\"UnlockPrinter?\" was \"7777\""},
      {"UnlockPrinter? " + forever("garbage"), 5, 0,
       "ERROR: The printer answered the unlock 5 times with what it should not; its last answer to "
       "\"UnlockPrinter?\" was \"NO-DIGITS-HERE!!\""},
      {"UnlockPrinter? " + forever("0004") + "\nCancelJob? " + forever("1002"), 3, 3,
       "ERROR: The printer refused 3 times to cancel the job; its last answer to \"UnlockPrinter?\" was \"0004\""},
  };
  for (const Case& c : cases) {
    ProbeRun r = run("lock,unlock:1", c.script, 60);
    EXPECT_TRUE(has(r.lines, "PROBE:unlock result=1 lock=1 cancel=0 comm=0 resend=0")) << c.script.substr(0, 30);
    EXPECT_EQ(commandsNamed(r.commands, "UnlockPrinter?").size(), c.unlockQueries) << c.script.substr(0, 30);
    EXPECT_EQ(commandsNamed(r.commands, "CancelJob?").size(), c.cancelQueries) << c.script.substr(0, 30);
    bool errorSeen = false;
    for (const std::string& line : r.lines) errorSeen = errorSeen || line.rfind(c.error, 0) == 0;
    EXPECT_TRUE(errorSeen) << c.error;
  }
}

// The status poll after a cancellation by the printer ends too: at its time
// limit while the printer reports an error, and after three refused cancel queries.
TEST_F(Exchange, StatusPollingIsBounded) {
  ProbeRun error = run("checkstatus:3", "Status? " + forever("3019"), 60);
  EXPECT_TRUE(has(error.lines, "PROBE:checkstatus result=0 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_TRUE(has(error.lines, TAG + "CheckStatus: no end after 3 s, polling ends;"));

  ProbeRun refused = run("checkstatus", "Status? " + forever("0004") + "\nCancelJob? " + forever("1002"), 60);
  EXPECT_TRUE(has(refused.lines, "PROBE:checkstatus result=0 lock=0 cancel=0 comm=0 resend=0"));
  EXPECT_EQ(commandsNamed(refused.commands, "CancelJob?").size(), 3u);
  EXPECT_TRUE(has(refused.lines, TAG + "CheckStatus: the printer refused to cancel the job 3 times, polling ends;"));
}

TEST_F(Exchange, UnansweredCancelQueryCountsAsCancelled) {
  ProbeRun r = run("cancel", "CancelJob? none", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:cancel result=0 lock=0 cancel=1 comm=1 resend=0"));
  EXPECT_TRUE(has(r.lines, "STATE: +打印任务已删除"));
  EXPECT_EQ(r.stateLine, std::string(JOB) + "->" + QUEUE + "->Print Job deleated");
}

TEST_F(Exchange, CancelQueryAnsweredOtherwiseIsNotConfirmed) {
  ProbeRun r = run("cancel", "CancelJob? 0003", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:cancel result=1 lock=0 cancel=0 comm=0 resend=0"));
}

TEST_F(Exchange, EndOfPageAnswersDriveTheResendAndCancelFlags) {
  ProbeRun r = run("endofpage,endofpage,resend:1,endofpage", "Event=EndOfPage; 2001,3030,0004", 60);
  const std::vector<std::string> results = {
      "PROBE:endofpage result=0 lock=0 cancel=0 comm=0 resend=1",
      "PROBE:endofpage result=0 lock=0 cancel=0 comm=0 resend=0",
      "PROBE:endofpage result=0 lock=0 cancel=1 comm=0 resend=1",
  };
  std::size_t at = 0;
  for (const std::string& line : results) {
    at = indexOf(r.lines, line, at);
    EXPECT_LT(at, r.lines.size()) << line;
  }
  EXPECT_EQ(r.commands, (std::vector<std::string>{"Event=EndOfPage;", "Event=EndOfPage;", "Event=EndOfPage;",
                                                  "CancelJob?"}));
  EXPECT_TRUE(has(r.lines, TAG + "EndofPage--Red data needs to be resent;"));
  EXPECT_TRUE(has(r.lines, TAG + "EndOfPage--CancelJob for received CancelJob;"));
  EXPECT_TRUE(has(r.lines, "STATE: +黑色墨粉少"));
}

TEST_F(Exchange, UnansweredEndOfPageKeepsTheResendFlag) {
  ProbeRun r = run("resend:1,endofpage", "Event=EndOfPage; none", 30);
  EXPECT_TRUE(has(r.lines, "PROBE:endofpage result=0 lock=0 cancel=0 comm=1 resend=1"));
  EXPECT_TRUE(has(r.lines, TAG + "send EndOfPage can not receive data and send 3 [_] times:1;"));
}

struct Plane {
  unsigned long width = 1024, height = 700;
  std::vector<unsigned char> rows;
  std::uintmax_t size = 0;
};

// A noisy page, JBIG coded into a plane file: it needs several packages.
Plane writeNoisyPlane(const std::string& path) {
  Plane plane;
  plane.rows.resize(plane.width / 8 * plane.height);
  std::mt19937 random(7);
  for (unsigned char& byte : plane.rows) byte = static_cast<unsigned char>(random());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return plane;
  unsigned char* planes[] = {plane.rows.data()};
  jbg_enc_state state;
  jbg_enc_init(
      &state, plane.width, plane.height, 1, planes,
      [](unsigned char* start, size_t length, void* file) { std::fwrite(start, 1, length, static_cast<FILE*>(file)); },
      out);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  std::fclose(out);
  plane.size = std::filesystem::file_size(path);
  return plane;
}

std::vector<std::string> packagesOf(const std::vector<std::string>& commands) {
  std::vector<std::string> packages;
  for (const std::string& c : commands)
    if (c.rfind("RasterObject.", 0) == 0 && c.find("Data#") != std::string::npos) packages.push_back(c);
  return packages;
}

void expectPackagesOf(const std::vector<std::string>& commands, std::uintmax_t size) {
  const std::vector<std::string> packages = packagesOf(commands);
  ASSERT_EQ(packages.size(), size / 32768 + 1);
  const std::string last = std::to_string(size % 32768);
  EXPECT_EQ(packages.front(), "RasterObject.Data#32768= [32768 bytes];");
  EXPECT_EQ(packages.back(), "RasterObject.Data#" + last + "= [" + last + " bytes];");
}

void expectDecodedPage(const PrinterSimulator& printer, const Plane& plane) {
  const std::vector<std::string> pages = printer.pages();
  ASSERT_EQ(pages.size(), 1u);
  PbmImage page = PrinterSimulator::readPbm(pages[0]);
  EXPECT_EQ(page.width, plane.width);
  EXPECT_EQ(page.height, plane.height);
  EXPECT_TRUE(page.rows == plane.rows) << "decoded page differs from the plane sent";
}

// The printer decodes the page it received bit for bit.
TEST_F(Exchange, PlaneFileReachesThePrinterIntact) {
  TempDir dir("vorn-probe-plane");
  const std::string path = dir.file(std::string(JOB) + "-outredelsejbg1.jbg");
  const Plane plane = writeNoisyPlane(path);
  ASSERT_GT(plane.size, 2u * 32768u);

  PrinterSimulator printer("");
  JobHarness job;
  JobSpec spec;
  spec.filters = {buildPath("tests/sendstage/protocol_probe")};
  spec.printer = &printer;
  spec.install = &install_;
  spec.env = {"PROTOCOL_STEPS=lock,send:" + path + ",endofpage,unlock:1"};
  spec.jobId = JOB;
  job.start(spec);
  ASSERT_FALSE(job.wait(60).timedOut);
  printer.stop();

  expectPackagesOf(printer.commands(), plane.size);
  EXPECT_TRUE(has(job.stderrLines(), "PROBE:send result=0 lock=1 cancel=0 comm=0 resend=0"));
  expectDecodedPage(printer, plane);
}

// Over USB the same commands and packages go out, without the network pauses.
TEST_F(Exchange, WholePageOverUsb) {
  TempDir dir("vorn-probe-usb");
  const std::string path = dir.file(std::string(JOB) + "-outredelsejbg1.jbg");
  const Plane plane = writeNoisyPlane(path);

  PrinterSimulator printer("LockPrinter? 3019,0002");
  JobHarness job;
  JobSpec spec;
  spec.filters = {buildPath("tests/sendstage/protocol_probe")};
  spec.printer = &printer;
  spec.install = &install_;
  spec.connection = ConnectionKind::Usb;
  spec.env = {"PROTOCOL_STEPS=lock,startofjob,header:2:A4,send:" + path + ",endofpage,endofjob,unlock:2"};
  spec.jobId = JOB;
  job.start(spec);
  ASSERT_FALSE(job.wait(60).timedOut);
  printer.stop();

  const std::vector<std::string> commands = printer.commands();
  std::vector<std::string> framing;
  for (const std::string& c : commands)
    if (c.find("Data#") == std::string::npos) framing.push_back(c);
  EXPECT_EQ(framing, (std::vector<std::string>{
                         "LockPrinter?", "LockPrinter?", "Event=StartOfJob;", "Sides=OneSided;", "PrintMode=TRUE;",
                         "Resolution=600x600;", "MediaSize=na_a4_210x297mm;", "MediaType=plain;",
                         "MediaInputTrayCheck=auto;", "Copies=2;", "RasterObject.Compression=JBIG;",
                         "RasterObject.Planes=000000,1P0000;", "RasterObject.BitsPerPixel=1;", "Origin.Top=+50;",
                         "Origin.Left=+50;", "RasterObject.Width=4960;", "RasterObject.Height=7008;",
                         "Event=EndOfPage;", "Event=EndOfJob;", "UnlockPrinter?"}));
  expectPackagesOf(commands, plane.size);
  const std::vector<std::string> lines = job.stderrLines();
  EXPECT_TRUE(has(lines, "PROBE:lock result=0 lock=1 cancel=0 comm=0 resend=0"));
  EXPECT_TRUE(has(lines, "PROBE:unlock result=0 lock=1 cancel=0 comm=0 resend=0"));
  expectDecodedPage(printer, plane);
}

}  // namespace
