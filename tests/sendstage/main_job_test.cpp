// sendstage run as the CUPS filter of a job: the real program, the real CUPS
// socket backend and the printer simulator. The test plays ripstage and
// codestage: it creates the job channel, puts copies and page count, codes the
// plane files with pbmtojbg and announces them.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../common/test_support.h"
#include "device_uri.h"
#include "harness.h"
#include "job_channel.h"
#include "workspace.h"

extern char** environ;

namespace {

constexpr const char* TAG = "[sendstage-test]";
constexpr double JOB_TIMEOUT = 150;
constexpr const char* DATA_COMMAND = "RasterObject.Data#";
constexpr const char* READY = "INFO:打印机就绪";
constexpr const char* CANCELLED_BY_PRINTER = "Print Job Canceled from the Printer";
constexpr const char* CANCELLED_BY_COMPUTER = "Print Job Canceled from the Computer or USB Lost Connect";

// A small queue PPD: A5 paper, thick media and tray 2 marked by default, so the
// page header shows that the marked choices were read.
constexpr const char* TEST_PPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "SENDTEST.PPD"
*Manufacturer: "Test"
*Product: "(Sendstage Test)"
*ModelName: "Sendstage Test"
*ShortNickName: "Sendstage Test"
*NickName: "Sendstage Test"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "30"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A5
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*DefaultPageRegion: A5
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A5
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea A5/A5: "12 12 408 583"
*DefaultPaperDimension: A5
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*OpenUI *Resolution/Resolution: PickOne
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: ""
*Resolution 1200dpi/1200 DPI: ""
*CloseUI: *Resolution
*OpenUI *Duplex/2-Sided Printing: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
*OpenUI *InputSlot/Paper Source: PickOne
*DefaultInputSlot: TRAY2
*InputSlot AUTO/Automatic: ""
*InputSlot TRAY2/Tray 2: ""
*CloseUI: *InputSlot
*OpenUI *MediaType/Media Type: PickOne
*DefaultMediaType: THICK
*MediaType PLAIN/Plain: ""
*MediaType THICK/Thick: ""
*CloseUI: *MediaType
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// The page header the test PPD gives, for one side or long-edge duplex.
std::vector<std::string> expectedHeader(const char* sides) {
  return {sides,
          "PrintMode=TRUE;",
          "Resolution=600x600;",
          "MediaSize=na_a5_148x210mm;",
          "MediaType=thick;",
          "MediaInputTrayCheck=TRAY2;",
          "Copies=1;",
          "RasterObject.Compression=JBIG;",
          "RasterObject.Planes=000000,1P0000;",
          "RasterObject.BitsPerPixel=1;",
          "Origin.Top=+50;",
          "Origin.Left=+50;",
          "RasterObject.Width=3488;",
          "RasterObject.Height=4960;"};
}

// The cancel program of the test install: records its arguments; while the
// file "hold-cancel" exists it keeps running (at most ten seconds).
constexpr const char* RECORDING_CANCEL_PROGRAM = R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "$1 $2" >> "$dir/cancel-calls.txt"
n=0
while [ -e "$dir/hold-cancel" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done
)SH";

int nextJobId() {
  static int counter = 0;
  return 100000 + static_cast<int>(getpid()) * 16 + (counter++ % 16);
}

using testsupport::contains;
using testsupport::countEqual;
using testsupport::countPrefix;
using testsupport::findLine;

// A bitmap whose content differs from page to page.
PbmImage pageBitmap(int page, unsigned long width, unsigned long height, bool noise = false) {
  PbmImage image;
  image.width = width;
  image.height = height;
  image.rows.assign(image.bytesPerRow() * height, 0);
  unsigned seed = 2463534242u + static_cast<unsigned>(page) * 7919u;
  for (unsigned long y = 0; y < height; ++y) {
    for (std::size_t b = 0; b < image.bytesPerRow(); ++b) {
      unsigned char value;
      if (noise) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        value = static_cast<unsigned char>(seed);
      } else {
        value = static_cast<unsigned char>((y / 4 + b * static_cast<unsigned long>(page)) % 3 == 0 ? 0xF0 : 0x00);
      }
      image.rows[y * image.bytesPerRow() + b] = value;
    }
  }
  const unsigned spare = static_cast<unsigned>(image.bytesPerRow() * 8 - width);
  if (spare != 0) {
    for (unsigned long y = 0; y < height; ++y) image.rows[(y + 1) * image.bytesPerRow() - 1] &= 0xFF << spare;
  }
  return image;
}

bool channelExists(int jobId) { return semget(jobId, 0, 0) >= 0 || shmget(jobId, 0, 0) >= 0; }

// Lets go of the test's end of the channel and removes the channel, whoever made it.
void removeChannel(JobChannel& channel, int jobId) {
  channel = JobChannel();
  const int sem = semget(jobId, 0, 0);
  if (sem >= 0) semctl(sem, 0, IPC_RMID);
  const int shm = shmget(jobId, 0, 0);
  if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class SendstageJob : public ::testing::Test {
 protected:
  void SetUp() override {
    jobText = std::to_string(jobId);
    ppdPath = install.path("sendstage-test.ppd");
    ASSERT_TRUE(writeTextFile(ppdPath, TEST_PPD));
    const std::string cancelProgram = install.path("ravlen_cancel_job");
    ASSERT_TRUE(writeTextFile(cancelProgram, RECORDING_CANCEL_PROGRAM));
    ASSERT_EQ(chmod(cancelProgram.c_str(), 0755), 0);
    // ripstage's part: the codestage marker and the job channel.
    ASSERT_TRUE(writeTextFile(markerPath(install.workspace(), jobText, "codestage"), "codestage"));
    ASSERT_EQ(channel.initsender_jid(TAG, jobId), 1);
  }

  void TearDown() override {
    job.reset();
    removeChannel(channel, jobId);
  }

  void startPrinter(const std::string& script = "") { printer = std::make_unique<PrinterSimulator>(script); }

  void putCopiesAndPages(int pages) {
    ASSERT_EQ(channel.produce("1", KIND_COPIES, TAG), 0);
    ASSERT_EQ(channel.produce(std::to_string(pages).c_str(), KIND_PAGES, TAG), 0);
  }

  std::string planePath(int page) const { return blackPlanePath(install.workspace(), jobText, page); }

  // codestage's part for one page: the JBIG plane file, remembered for comparison.
  void codePage(int page, unsigned long width = 64, unsigned long height = 40, bool noise = false) {
    coded[page] = pageBitmap(page, width, height, noise);
    const std::string pbm = scratch.file("page" + std::to_string(page) + ".pbm");
    ASSERT_TRUE(printersim::writePbm(pbm, coded[page]));
    ASSERT_EQ(runProgram({"pbmtojbg", pbm, planePath(page)}), 0);
    planeSize[page] = readTextFile(planePath(page)).size();
  }

  // The transcript line of a plane sent in one package.
  std::string dataCommand(int page) const {
    const std::string n = std::to_string(planeSize.at(page));
    return DATA_COMMAND + n + "= [" + n + " bytes];";
  }

  void announce(int page) { ASSERT_EQ(channel.produce(channelFileName(planePath(page)).c_str(), KIND_FILE, TAG), 0); }

  void codeAndAnnounce(int pages) {
    for (int page = 1; page <= pages; ++page) {
      codePage(page);
      announce(page);
    }
  }

  void codestageEnds() { ASSERT_EQ(unlink(markerPath(install.workspace(), jobText, "codestage").c_str()), 0); }

  void startJob(const std::string& options = "", ConnectionKind kind = ConnectionKind::Socket, bool withPpd = true) {
    JobSpec spec;
    spec.filters = {programPath("sendstage")};
    spec.connection = kind;
    spec.printer = printer.get();
    spec.install = &install;
    if (withPpd) spec.ppd = ppdPath;
    spec.jobId = jobText;
    spec.options = options;
    // No CUPS server for the cancellation request of the job to reach.
    spec.env = {"CUPS_SERVER=/nonexistent/cups.sock"};
    job = std::make_unique<JobHarness>();
    job->start(spec);
  }

  // Waits for the job; sendstage must end by itself with the exit status:
  // 0, or 1 for a job that failed or that CUPS (unreachable here) was asked
  // to cancel without having begun it.
  void finishJob(int exitStatus = 0) {
    const JobResult result = job->wait(JOB_TIMEOUT);
    ASSERT_FALSE(result.timedOut) << "sendstage did not end";
    ASSERT_EQ(result.filters.size(), 1u);
    EXPECT_TRUE(result.filters[0].exited);
    EXPECT_EQ(result.filters[0].exitCode, exitStatus);
    printer->stop();
  }

  // CUPS was asked to cancel the job and could not be reached: the job fails.
  void expectCupsRefusedTheCancellation() {
    const std::vector<std::string> status = lines();
    EXPECT_LT(findLine(status, "[VORN-KR730DN][sendstage]cupsCancelJob int = 0"), status.size());
    EXPECT_LT(findLine(status, "ERROR: CUPS did not take the cancellation of the job"), status.size());
  }

  std::size_t dataCommandsSeen() const { return countPrefix(printer->commands(), DATA_COMMAND); }

  std::vector<std::string> lines() const { return job->stderrLines(); }

  // The decoded pages at the printer, in the order received, equal the coded
  // pages of the given numbers.
  void expectPagesReceived(const std::vector<int>& order) {
    const std::vector<std::string> pages = printer->pages();
    ASSERT_EQ(pages.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const PbmImage received = PrinterSimulator::readPbm(pages[i]);
      const PbmImage& sent = coded.at(order[i]);
      EXPECT_EQ(received.width, sent.width) << "received page " << i + 1;
      EXPECT_EQ(received.height, sent.height) << "received page " << i + 1;
      EXPECT_TRUE(received.rows == sent.rows) << "received page " << i + 1 << " is not page " << order[i];
    }
  }

  void expectNoPlaneFilesLeft() {
    for (const auto& entry : coded) EXPECT_NE(access(planePath(entry.first).c_str(), F_OK), 0) << entry.first;
  }

  std::string printLog() const { return readTextFile(install.printLog()); }

  // The argument lines the recording cancel program wrote.
  std::string cancelCallsMade() const { return readTextFile(install.path("cancel-calls.txt")); }

  // The printer is reported ready after the line containing marker.
  void expectReadyAfter(const std::string& marker) {
    const std::vector<std::string> status = lines();
    const std::size_t at = findLine(status, marker);
    ASSERT_LT(at, status.size()) << marker;
    EXPECT_LT(findLine(status, READY, at + 1), status.size());
  }

  TestInstall install;
  TempDir scratch{"sendstage-test"};
  const int jobId = nextJobId();
  JobChannel channel;  // ripstage's and codestage's end of the job channel
  std::string jobText;
  std::string ppdPath;
  std::unique_ptr<PrinterSimulator> printer;
  std::unique_ptr<JobHarness> job;
  std::map<int, PbmImage> coded;
  std::map<int, std::size_t> planeSize;
};

TEST_F(SendstageJob, SimplexJobSendsEveryPageInOrderAndCleansUp) {
  startPrinter();
  putCopiesAndPages(3);
  codeAndAnnounce(3);
  codestageEnds();
  startJob();
  finishJob();

  std::vector<std::string> expected = {"LockPrinter?", "Event=StartOfJob;"};
  for (int page = 1; page <= 3; ++page) {
    const std::vector<std::string> header = expectedHeader("Sides=OneSided;");
    expected.insert(expected.end(), header.begin(), header.end());
    expected.push_back(dataCommand(page));
    expected.push_back("Event=EndOfPage;");
  }
  expected.push_back("Event=EndOfJob;");
  expected.push_back("UnlockPrinter?");
  EXPECT_EQ(printer->commands(), expected);
  EXPECT_EQ(countPrefix(printer->notes(), "malformed"), 0u);
  expectPagesReceived({1, 2, 3});

  EXPECT_FALSE(channelExists(jobId));
  expectNoPlaneFilesLeft();
  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：3\n纸张尺寸：A5\n分辨率：600dpi\n打印状态：" + jobText + "->")) << log;
  EXPECT_TRUE(contains(log, "\n==================================\n\n")) << log;
  expectReadyAfter("Program End!");
}


// Objects that hold the job's key but are no job channel (left by an offline
// run, say): the job fails visibly, names the key and how to remove them, and
// leaves what is not its own alone.
TEST_F(SendstageJob, ObjectsOfTheJobsKeyThatAreNoChannelFailTheJobByName) {
  removeChannel(channel, jobId);
  const int foreign = semget(jobId, 3, IPC_CREAT | IPC_EXCL | 0600);  // another shape
  ASSERT_GE(foreign, 0);
  startPrinter();
  startJob();
  finishJob(1);
  const std::vector<std::string> status = lines();
  const std::string key = std::to_string(jobId);
  const std::size_t error = findLine(status, "ERROR: The job could not be started");
  ASSERT_LT(error, status.size());
  EXPECT_NE(status[error].find("key " + key), std::string::npos) << status[error];
  EXPECT_NE(status[error].find("ipcrm -S " + key + " -M " + key), std::string::npos) << status[error];
  EXPECT_EQ(countPrefix(printer->commands(), "LockPrinter?"), 0u) << "nothing is sent for a job that cannot start";
  EXPECT_EQ(semget(jobId, 0, 0), foreign) << "objects that are not the job's own are left alone";
  semctl(foreign, 0, IPC_RMID);
}

TEST_F(SendstageJob, UsbJobTakesPagesFromTheChannelAlone) {
  startPrinter();
  putCopiesAndPages(2);
  codeAndAnnounce(2);
  codestageEnds();
  startJob("", ConnectionKind::Usb);
  finishJob();

  expectPagesReceived({1, 2});
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "device_type = 1,usb job start"), status.size());
  EXPECT_EQ(findLine(status, "(black)Jbig is here!;"), status.size());
  EXPECT_FALSE(channelExists(jobId));
  expectNoPlaneFilesLeft();
  expectReadyAfter("Program End!");
}

TEST_F(SendstageJob, MissingPpdGivesTheHeaderDefaults) {
  startPrinter();
  putCopiesAndPages(1);
  codeAndAnnounce(1);
  codestageEnds();
  startJob("", ConnectionKind::Socket, false);
  finishJob();

  const std::vector<std::string> commands = printer->commands();
  EXPECT_EQ(countEqual(commands, "MediaSize=na_a4_210x297mm;"), 1u);
  EXPECT_EQ(countEqual(commands, "MediaType=plain;"), 1u);
  EXPECT_EQ(countPrefix(commands, "RasterObject.Width="), 0u);
  EXPECT_EQ(countPrefix(commands, "RasterObject.Height="), 0u);
  expectPagesReceived({1});
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "PPD is not set"), status.size());
  EXPECT_TRUE(contains(printLog(), "打印页数：1\n纸张尺寸：A4\n分辨率：\n"));
}

struct DuplexCase {
  int pages;
  std::vector<int> order;
  const char* sides;
};

class SendstageDuplexJob : public SendstageJob, public ::testing::WithParamInterface<DuplexCase> {};

TEST_P(SendstageDuplexJob, SendsEachPairEvenPageFirstEachAfterItsOwnHeader) {
  const DuplexCase& duplex = GetParam();
  startPrinter();
  putCopiesAndPages(duplex.pages);
  codeAndAnnounce(duplex.pages);
  codestageEnds();
  startJob("Duplex=DuplexNoTumble");
  finishJob();

  expectPagesReceived(duplex.order);
  const std::vector<std::string> commands = printer->commands();
  const std::vector<std::string> header = expectedHeader(duplex.sides);
  std::size_t page = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].rfind(DATA_COMMAND, 0) != 0) continue;
    ASSERT_LT(page, duplex.order.size());
    EXPECT_EQ(commands[i], dataCommand(duplex.order[page]));
    ASSERT_GE(i, header.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<long>(i - header.size()),
                                       commands.begin() + static_cast<long>(i)),
              header)
        << "header before page " << duplex.order[page];
    ++page;
  }
  EXPECT_EQ(page, duplex.order.size());
  EXPECT_EQ(countPrefix(commands, "Sides="), duplex.order.size());
  expectNoPlaneFilesLeft();
}

INSTANTIATE_TEST_SUITE_P(PageOrders, SendstageDuplexJob,
                         ::testing::Values(DuplexCase{5, {2, 1, 4, 3, 5}, "Sides=TwoSidedLongEdge;"},
                                           DuplexCase{1, {1}, "Sides=OneSided;"}),
                         [](const ::testing::TestParamInfo<DuplexCase>& info) {
                           return std::to_string(info.param.pages) + "Pages";
                         });

TEST_F(SendstageJob, RedPlaneRequestsAreTriedThreeTimesAndTheJobGoesOn) {
  std::string script = "Event=EndOfPage; 2001";
  for (int i = 1; i < 8; ++i) script += ",2001";
  startPrinter(script);
  putCopiesAndPages(2);
  codeAndAnnounce(2);
  codestageEnds();
  startJob();
  finishJob();

  const std::vector<std::string> commands = printer->commands();
  EXPECT_EQ(countEqual(commands, "Event=EndOfPage;"), 8u);
  EXPECT_EQ(countPrefix(commands, "RasterObject.RedData#"), 0u);
  expectPagesReceived({1, 2});
  const std::vector<std::string> status = lines();
  EXPECT_EQ(countEqual(status, "DEBUG:[VORN-KR730DN][sendstage]red data send error!!the resent time = 3"), 2u);
  EXPECT_EQ(countEqual(status, "DEBUG:[VORN-KR730DN][sendstage]mInc=3;break for send red again and goto canclejob;"),
            2u);
  EXPECT_TRUE(contains(printLog(), "打印页数：2\n"));
  expectNoPlaneFilesLeft();
}

TEST_F(SendstageJob, PrinterCancellingDuringPageTwoEndsTheJobAtThePrinter) {
  startPrinter("Event=EndOfPage; 0002,0004\nStatus? 0004\n");
  putCopiesAndPages(3);
  codeAndAnnounce(3);
  codestageEnds();
  startJob();
  finishJob(1);
  expectCupsRefusedTheCancellation();

  const std::vector<std::string> commands = printer->commands();
  EXPECT_EQ(countPrefix(commands, DATA_COMMAND), 2u);
  const std::size_t secondPage = findLine(commands, dataCommand(2));
  ASSERT_LT(secondPage, commands.size());
  EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<long>(secondPage) + 1, commands.end()),
            (std::vector<std::string>{"Event=EndOfPage;", "CancelJob?", "Status?", "CancelJob?", "Event=EndOfJob;",
                                      "UnlockPrinter?", "CancelJob?"}));
  const std::vector<std::string> status = lines();
  const std::size_t cancelled = findLine(status, "JobCancelled!");
  ASSERT_LT(cancelled, status.size());
  EXPECT_LT(findLine(status, "GOTO: LoopEndOfPage;", cancelled), status.size());
  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：2\n")) << log;
  EXPECT_TRUE(contains(log, CANCELLED_BY_PRINTER)) << log;
  EXPECT_FALSE(contains(log, CANCELLED_BY_COMPUTER)) << log;
  EXPECT_NE(access(planePath(2).c_str(), F_OK), 0);
  EXPECT_FALSE(channelExists(jobId));
  expectReadyAfter("cmd =");
}

TEST_F(SendstageJob, PrinterThatStopsAnsweringEndsTheJobAsALostConnection) {
  startPrinter("Event=EndOfPage; 0002,none,none\nUnlockPrinter? none,none,none,none\nCancelJob? none,none\n");
  putCopiesAndPages(3);
  codeAndAnnounce(3);
  codestageEnds();
  startJob();
  finishJob(1);
  expectCupsRefusedTheCancellation();

  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "This Job has been canceled;"), status.size());
  EXPECT_LT(findLine(status, "[VORN-KR730DN][sendstage]signal SIGTERM int = 15"), status.size());
  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：3\n")) << log;
  EXPECT_TRUE(contains(log, CANCELLED_BY_COMPUTER)) << log;
  EXPECT_EQ(readTextFile(install.path("cancel-calls.txt")), install.workspace() + " " + jobText + "\n");
  expectReadyAfter("cmd =");
}

TEST_F(SendstageJob, PrinterThatCannotBeLockedGetsNoJob) {
  startPrinter("LockPrinter? 6018,6018,6018,6018,6018,6018\n");
  putCopiesAndPages(1);
  codeAndAnnounce(1);
  codestageEnds();
  startJob();
  finishJob(1);
  expectCupsRefusedTheCancellation();

  const std::vector<std::string> commands = printer->commands();
  ASSERT_GE(commands.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 8),
            (std::vector<std::string>{"LockPrinter?", "LockPrinter?", "LockPrinter?", "LockPrinter?", "LockPrinter?",
                                      "LockPrinter?", "UnlockPrinter?", "CancelJob?"}));
  EXPECT_EQ(countEqual(commands, "Event=StartOfJob;"), 0u);
  EXPECT_EQ(countEqual(commands, "Event=EndOfJob;"), 0u);
  EXPECT_EQ(countPrefix(commands, "Sides="), 0u);
  EXPECT_EQ(countPrefix(commands, DATA_COMMAND), 0u);
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "GOTO: LoopUnlockPrinter;"), status.size());
  EXPECT_EQ(findLine(status, "GOTO: LoopEndOfPage;"), status.size());
}

TEST_F(SendstageJob, SendstageStartingFirstCreatesTheChannelThatRipstageThenUses) {
  removeChannel(channel, jobId);
  startPrinter();
  startJob();
  ASSERT_TRUE(job->waitForLine("DEBUG:[VORN-KR730DN][sendstage] initreceiver ok", 60));
  // ripstage arrives later and finds the channel sendstage made.
  ASSERT_EQ(channel.initreceiver_jid(TAG, jobId), 1);
  putCopiesAndPages(1);
  codeAndAnnounce(1);
  codestageEnds();
  finishJob();

  expectPagesReceived({1});
  EXPECT_FALSE(channelExists(jobId));
}

TEST_F(SendstageJob, HangUpWhileWaitingForTheCopiesIsOnlyLogged) {
  startPrinter();
  startJob();
  // sendstage waits on the channel for the copies that ripstage has not put yet.
  ASSERT_TRUE(job->waitForLine("DEBUG:[VORN-KR730DN][sendstage] consume", 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  job->signalJob(SIGHUP);
  ASSERT_TRUE(job->waitForLine("[VORN-KR730DN][sendstage]signal SIGHUP int = 1", 30));
  putCopiesAndPages(2);
  codeAndAnnounce(2);
  codestageEnds();
  finishJob();

  expectPagesReceived({1, 2});
  EXPECT_TRUE(contains(printLog(), "打印页数：2\n"));
  EXPECT_EQ(cancelCallsMade(), "");
  expectReadyAfter("Program End!");
}

// A termination signal in each kind of wait of sendstage cancels the job at
// once and cleanly: the printer is told with "CancelJob?" (its last command),
// the print log gets the cancellation tail with the pages sent and the
// computer as the cause, the cancel program runs, the channel is gone, the
// printer is reported ready, and the exit status is 0. (The wait between
// packages, the end wait for the other stages and the cancel program itself
// have tests of their own below.)
struct WaitCase {
  const char* name;
  const char* script;                  // printer simulator script
  ConnectionKind connection;
  int pages;                           // page count put; -1: neither copies nor page count
  int coded;                           // pages coded and announced
  bool codestageEnded;                 // codestage has ended before sendstage starts
  std::function<bool(const JobHarness&, const PrinterSimulator&)> inTheWait;
  std::vector<std::string> framingBefore;  // the framing commands up to the wait (the last may repeat)
  std::size_t headers;                     // page headers sent
  int pagesLogged;
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) { return out << c.name; }

// The job's commands apart from page headers and data.
std::vector<std::string> framingOf(const std::vector<std::string>& commands) {
  static const std::vector<std::string> framing = {"LockPrinter?", "Event=StartOfJob;", "Event=EndOfPage;",
                                                   "Event=EndOfJob;", "Status?", "UnlockPrinter?", "CancelJob?"};
  std::vector<std::string> out;
  for (const std::string& command : commands)
    if (std::find(framing.begin(), framing.end(), command) != framing.end()) out.push_back(command);
  return out;
}

auto lineSeen(const std::string& text) {
  return [text](const JobHarness& job, const PrinterSimulator&) { return job.waitForLine(text, 60); };
}

auto commandSeen(const std::string& command, std::size_t times) {
  return [command, times](const JobHarness&, const PrinterSimulator& printer) {
    return waitFor([&] { return countEqual(printer.commands(), command) >= times; }, 60);
  };
}

const std::vector<std::string> LOCKED_AND_STARTED = {"LockPrinter?", "Event=StartOfJob;"};
const std::vector<std::string> FIRST_PAGE_SENT = {"LockPrinter?", "Event=StartOfJob;", "Event=EndOfPage;"};

const WaitCase WAIT_CASES[] = {
    {"ReplyToAQuery", "LockPrinter? none,none,none,none,none,none\n", ConnectionKind::Socket, 1, 1, false,
     commandSeen("LockPrinter?", 1), {"LockPrinter?"}, 0, 0},
    {"LockRetryPause", "LockPrinter? 1001,1001,1001,1001,1001,1001,1001,1001\n", ConnectionKind::Socket, 1, 1, false,
     lineSeen("LockPrinter FAILED!"), {"LockPrinter?"}, 0, 0},
    {"CopiesOnTheChannel", "", ConnectionKind::Socket, -1, 0, false, lineSeen("DEBUG:[VORN-KR730DN][sendstage] consume"),
     LOCKED_AND_STARTED, 0, 0},
    {"StartGate", "", ConnectionKind::Socket, 1, 0, false, lineSeen("scandir error! no .jbg file"), LOCKED_AND_STARTED, 1, 0},
    {"PageAnnouncementOverUsb", "", ConnectionKind::Usb, 2, 1, false, lineSeen("outredelsejbg2.jbg"), FIRST_PAGE_SENT, 1, 1},
    {"PlaneFileWatchOverTheNetwork", "", ConnectionKind::Socket, 2, 1, false,
     lineSeen("codestage is exist!it will continue"), FIRST_PAGE_SENT, 1, 1},
    {"StatusPollPause", "Event=EndOfPage; 0004\nStatus? 3019,3019,3019,3019,3019,3019,3019,3019\n",
     ConnectionKind::Socket, 2, 2, false, lineSeen("STATE: +打印机卡纸"),
     {"LockPrinter?", "Event=StartOfJob;", "Event=EndOfPage;", "CancelJob?", "Status?"}, 1, 1},
    {"UnlockPollPause", "UnlockPrinter? 1001,1001,1001,1001,1001,1001,1001,1001\n", ConnectionKind::Socket, 1, 1, true,
     commandSeen("UnlockPrinter?", 2),
     {"LockPrinter?", "Event=StartOfJob;", "Event=EndOfPage;", "Event=EndOfJob;", "UnlockPrinter?"}, 1, 1},
};

class SendstageWait : public SendstageJob, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SendstageWait, TerminationCancelsTheJobAtOnce) {
  const WaitCase& c = GetParam();
  startPrinter(c.script);
  if (c.pages >= 0) putCopiesAndPages(c.pages);
  codeAndAnnounce(c.coded);
  if (c.codestageEnded) codestageEnds();
  startJob("", c.connection);
  ASSERT_TRUE(c.inTheWait(*job, *printer)) << "sendstage did not come into the wait";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  job->signalJob(SIGTERM);
  finishJob();
  if (!c.codestageEnded) codestageEnds();

  const std::vector<std::string> framing = framingOf(printer->commands());
  ASSERT_GT(framing.size(), c.framingBefore.size());
  EXPECT_EQ(std::vector<std::string>(framing.begin(), framing.begin() + c.framingBefore.size()), c.framingBefore);
  // Between the wait and the cancellation only the wait's own query repeats
  // (the polls ask again); a wait that is no query repeats nothing.
  const std::string& last = c.framingBefore.back();
  const bool waitIsAQuery = last.back() == '?';
  for (std::size_t i = c.framingBefore.size(); i + 1 < framing.size(); ++i) {
    EXPECT_TRUE(waitIsAQuery && framing[i] == last) << "unexpected " << framing[i] << " before the cancellation";
  }
  EXPECT_EQ(framing.back(), "CancelJob?");
  EXPECT_EQ(countPrefix(printer->commands(), "Sides="), c.headers);
  EXPECT_EQ(countPrefix(printer->notes(), "malformed"), 0u);

  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：" + std::to_string(c.pagesLogged) + "\n")) << log;
  EXPECT_TRUE(contains(log, CANCELLED_BY_COMPUTER)) << log;
  EXPECT_TRUE(contains(log, "\n==========================\n\n")) << log;
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "[VORN-KR730DN][sendstage]signal SIGTERM int = 15"), status.size());
  EXPECT_LT(findLine(status, "cupsCancelJob int ="), status.size());
  EXPECT_EQ(cancelCallsMade(), install.workspace() + " " + jobText + "\n");
  EXPECT_FALSE(channelExists(jobId));
  expectReadyAfter("cmd =");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SendstageWait, ::testing::ValuesIn(WAIT_CASES),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A job whose third page is large enough to be sent in many packages, so that
// a termination signal can be sent while the page is on its way.
class SendstageCancelledJob : public SendstageJob {
 protected:
  void startLongJob() {
    startPrinter();
    putCopiesAndPages(4);
    codePage(1);
    codePage(2);
    codePage(3, 4096, 4096, true);
    codePage(4);
    for (int page = 1; page <= 4; ++page) announce(page);
    codestageEnds();
    startJob();
    // The first package of page 3 has arrived at the printer.
    ASSERT_TRUE(waitFor([&] { return dataCommandsSeen() >= 3; }, 60));
    job->signalJob(SIGTERM);
  }

  std::size_t packagesOfPage3() const { return planeSize.at(3) / 32768 + 1; }
};

TEST_F(SendstageCancelledJob, TerminationDuringAPageCancelsAfterTheCurrentPackage) {
  startLongJob();
  finishJob();

  EXPECT_EQ(countPrefix(printer->notes(), "malformed"), 0u);
  const std::vector<std::string> commands = printer->commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "CancelJob?");
  EXPECT_EQ(countEqual(commands, "CancelJob?"), 1u);
  EXPECT_EQ(countEqual(commands, "Event=EndOfPage;"), 2u);
  EXPECT_LT(countPrefix(commands, DATA_COMMAND), 2 + packagesOfPage3());
  expectPagesReceived({1, 2});

  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：2\n")) << log;
  EXPECT_TRUE(contains(log, CANCELLED_BY_COMPUTER)) << log;
  EXPECT_FALSE(contains(log, CANCELLED_BY_PRINTER)) << log;
  EXPECT_TRUE(contains(log, "\n==========================\n\n")) << log;

  const std::vector<std::string> status = lines();
  const std::size_t communicationError = findLine(status, "INFO: 通讯错误");
  ASSERT_LT(communicationError, status.size());
  EXPECT_LT(findLine(status, "INFO:打印中…………", communicationError), status.size());
  EXPECT_LT(findLine(status, "cupsCancelJob int ="), status.size());
  EXPECT_EQ(cancelCallsMade(), install.workspace() + " " + jobText + "\n");
  EXPECT_FALSE(channelExists(jobId));
  expectReadyAfter("cmd =");
}

TEST_F(SendstageCancelledJob, SecondTerminationDuringTheCancellationTakesTheShortWay) {
  ASSERT_TRUE(writeTextFile(install.path("hold-cancel"), ""));
  startLongJob();
  ASSERT_TRUE(waitFor([&] { return !cancelCallsMade().empty(); }, 60));
  job->signalJob(SIGTERM);
  unlink(install.path("hold-cancel").c_str());
  finishJob();

  const std::vector<std::string> commands = printer->commands();
  EXPECT_EQ(countEqual(commands, "CancelJob?"), 2u);
  EXPECT_EQ(countPrefix(printer->notes(), "malformed"), 0u);
  const std::vector<std::string> status = lines();
  EXPECT_EQ(findLine(status, "cupsCancelJob int ="), status.size());
  const std::size_t firstEntry = findLine(status, " cancel job ret =");
  ASSERT_LT(firstEntry, status.size());
  const std::size_t secondEntry = findLine(status, " cancel job ret =", firstEntry + 1);
  ASSERT_LT(secondEntry, status.size());
  EXPECT_LT(findLine(status, READY, secondEntry), status.size());
  const std::string log = printLog();
  EXPECT_EQ(log.find("打印页数："), log.rfind("打印页数：")) << "one tail only:\n" << log;
}

TEST_F(SendstageJob, NetworkPageIsSentOnlyOnceItStoppedGrowingAndWasAnnounced) {
  startPrinter();
  putCopiesAndPages(2);
  // Page 1 is announced at once but written slowly, in pieces.
  codePage(1, 1024, 1024, true);
  const std::string page1 = readTextFile(planePath(1));
  ASSERT_EQ(unlink(planePath(1).c_str()), 0);
  // Page 2 is complete but not announced yet.
  codePage(2);
  startJob();
  const std::size_t pieces = 20;
  const std::size_t piece = page1.size() / pieces + 1;
  for (std::size_t at = 0; at < page1.size(); at += piece) {
    std::ofstream out(planePath(1), std::ios::binary | std::ios::app);
    out.write(page1.data() + at, static_cast<std::streamsize>(std::min(piece, page1.size() - at)));
    out.close();
    if (at == 0) announce(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(waitFor([&] { return countEqual(printer->commands(), "Event=EndOfPage;") == 1; }, 60));
  const std::size_t commandsAfterPage1 = printer->commands().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(printer->commands().size(), commandsAfterPage1) << "page 2 was sent before it was announced";
  announce(2);
  codestageEnds();
  finishJob();

  expectPagesReceived({1, 2});
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "jbig file not change for 4 times break;"), status.size());
}

class SendstageEarlyEnd : public SendstageJob, public ::testing::WithParamInterface<bool> {};

// codestage ends after page 1 of 3, with or without its end notice, while
// sendstage waits for page 2: the job ends instead of waiting for ever.
TEST_P(SendstageEarlyEnd, CodestageEndingEarlyEndsTheJobAtLoopEndOfPage) {
  const bool withNotice = GetParam();
  startPrinter();
  putCopiesAndPages(3);
  codeAndAnnounce(1);
  startJob();
  ASSERT_TRUE(waitFor([&] { return countEqual(printer->commands(), "Event=EndOfPage;") == 1; }, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  codestageEnds();
  if (withNotice) {
    ASSERT_EQ(channel.produce("convert-end-2", KIND_FILE, TAG), 0);
  }
  finishJob();

  expectPagesReceived({1});
  const std::vector<std::string> commands = printer->commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
            (std::vector<std::string>{"Event=EndOfJob;", "UnlockPrinter?"}));
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "codestage is not exist!goto LoopEndOfPage."), status.size());
  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：1\n")) << log;
  EXPECT_TRUE(contains(log, "\n==================================\n\n")) << log;
  EXPECT_FALSE(channelExists(jobId));
  expectReadyAfter("Program End!");
}

INSTANTIATE_TEST_SUITE_P(EndNotice, SendstageEarlyEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithNotice") : std::string("WithoutNotice");
                         });

// The announced page count is wrong: every page that codestage produced is
// printed, in simplex or duplex order, and the log counts them all.
struct CountCase {
  const char* name;
  int produced;   // pages codestage codes and announces
  int announced;  // the page count ripstage announced
  const char* options;
  std::vector<int> order;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) { return out << c.name; }

class SendstagePageCount : public SendstageJob, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SendstagePageCount, EveryPageCodestageProducedIsPrinted) {
  const CountCase& c = GetParam();
  startPrinter();
  putCopiesAndPages(c.announced);
  codeAndAnnounce(c.produced);
  codestageEnds();
  startJob(c.options);
  finishJob();

  expectPagesReceived(c.order);
  const std::string log = printLog();
  EXPECT_TRUE(contains(log, "打印页数：" + std::to_string(c.order.size()) + "\n")) << log;
  EXPECT_TRUE(contains(log, "\n==================================\n\n")) << log;
  expectNoPlaneFilesLeft();
  EXPECT_FALSE(channelExists(jobId));
}

const char* const DUPLEX = "Duplex=DuplexNoTumble";

INSTANTIATE_TEST_SUITE_P(
    WrongCounts, SendstagePageCount,
    ::testing::Values(CountCase{"DuplexCountOneTooHigh", 3, 4, DUPLEX, {2, 1, 3}},
                      CountCase{"DuplexCountOnePairTooHigh", 2, 4, DUPLEX, {2, 1}},
                      CountCase{"DuplexOnePageCountTwo", 1, 2, DUPLEX, {1}},
                      CountCase{"DuplexCountOneTooLow", 3, 2, DUPLEX, {2, 1, 3}},
                      CountCase{"DuplexCountTwoTooLow", 5, 3, DUPLEX, {2, 1, 4, 3, 5}},
                      CountCase{"SimplexCountTooHigh", 2, 4, "", {1, 2}},
                      CountCase{"SimplexCountTooLow", 3, 1, "", {1, 2, 3}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// codestage ended without a single plane file: nothing was printed, and the
// job must not show as completed.
TEST_F(SendstageJob, JobWithoutAnyPageFails) {
  startPrinter();
  putCopiesAndPages(2);
  codestageEnds();
  startJob();
  finishJob(1);

  EXPECT_EQ(dataCommandsSeen(), 0u);
  const std::vector<std::string> commands = printer->commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
            (std::vector<std::string>{"Event=EndOfJob;", "UnlockPrinter?"}));
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "ERROR: Nothing was printed: no page came from the driver's earlier stages, most likely"),
            status.size());
  EXPECT_EQ(findLine(status, "cupsCancelJob"), status.size());
  EXPECT_TRUE(contains(printLog(), "打印页数：0\n")) << printLog();
  EXPECT_FALSE(channelExists(jobId));
}

// The black plane of page 2 cannot be opened (it is a symbolic link): the
// rest of the job is lost, so it fails; page 1 was printed, page 3 is removed.
TEST_F(SendstageJob, BlackPlaneThatCannotBeSentFailsTheJob) {
  startPrinter();
  putCopiesAndPages(3);
  codeAndAnnounce(3);
  const std::string real = scratch.file("page2.jbg");
  ASSERT_EQ(rename(planePath(2).c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), planePath(2).c_str()), 0);
  codestageEnds();
  startJob();
  finishJob(1);

  expectPagesReceived({1});
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "ERROR: Page 2 could not be sent to the printer"), status.size());
  EXPECT_EQ(findLine(status, "cupsCancelJob"), status.size());
  EXPECT_TRUE(contains(printLog(), "打印页数：1\n")) << printLog();
  EXPECT_EQ(countEqual(printer->commands(), "Event=EndOfJob;"), 1u);
  std::vector<std::string> left;
  for (int page = 1; page <= 3; ++page) {
    struct stat st {};
    if (lstat(planePath(page).c_str(), &st) == 0) left.push_back(planePath(page));
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A termination signal while the end of the job waits for codestage (which
// here never ends by itself) cancels the job at once: the cancellation tail,
// the cancel program, CUPS asked.
class SendstageEndWait : public SendstageJob, public ::testing::WithParamInterface<bool> {};

TEST_P(SendstageEndWait, TerminationWhileWaitingForCodestageCancelsTheJob) {
  const bool printerCancels = GetParam();
  startPrinter(printerCancels ? "Event=EndOfPage; 0004\n" : "");
  putCopiesAndPages(printerCancels ? 2 : 1);
  codeAndAnnounce(printerCancels ? 2 : 1);
  startJob();
  // The last page has gone; sendstage now waits for codestage (for a further
  // page, or for its end).
  ASSERT_TRUE(waitFor(
      [&] {
        const std::vector<std::string> status = lines();
        return findLine(status, "GOTO: LoopEndJob;") < status.size() ||
               findLine(status, "outredelsejbg" + std::to_string(printerCancels ? 3 : 2) + ".jbg") < status.size();
      },
      60));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  job->signalJob(SIGTERM);
  finishJob();
  codestageEnds();

  const std::string log = printLog();
  EXPECT_TRUE(contains(log, CANCELLED_BY_COMPUTER)) << log;
  EXPECT_TRUE(contains(log, "\n==========================\n\n")) << log;
  EXPECT_FALSE(contains(log, "\n==================================\n\n")) << log;
  const std::vector<std::string> status = lines();
  EXPECT_LT(findLine(status, "[VORN-KR730DN][sendstage]signal SIGTERM int = 15"), status.size());
  EXPECT_LT(findLine(status, "cupsCancelJob int ="), status.size());
  EXPECT_EQ(cancelCallsMade(), install.workspace() + " " + jobText + "\n");
  EXPECT_FALSE(channelExists(jobId));
}

INSTANTIATE_TEST_SUITE_P(Endings, SendstageEndWait, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AfterThePrinterCancelled") : std::string("AfterTheLastPage");
                         });

// codestage's part of a long job: a page every 200 ms, until the job channel
// is gone; then, as codestage does, it stops and removes its marker.
class ConvertingCodestage {
 public:
  ConvertingCodestage(const JobChannel& channel, const std::string& workspace, const std::string& jobText, int pages)
      : thread_([=, &channel] {
          for (int page = 1; page <= pages && !channel.gone(); ++page) {
            writeTextFile(blackPlanePath(workspace, jobText, page), "plane");
            ++written_;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
          unlink(markerPath(workspace, jobText, "codestage").c_str());
        }) {}
  ~ConvertingCodestage() { thread_.join(); }
  ConvertingCodestage(const ConvertingCodestage&) = delete;
  ConvertingCodestage& operator=(const ConvertingCodestage&) = delete;
  int written() const { return written_; }

 private:
  std::atomic<int> written_{0};
  std::thread thread_;
};

// The printer refuses the lock while codestage converts a long document: the
// job is over at once, so sendstage removes the channel first, codestage
// stops, and nothing it wrote is left.
TEST_F(SendstageJob, RefusedLockStopsTheOtherStagesAndLeavesNothing) {
  constexpr int DOCUMENT_PAGES = 300;
  startPrinter("LockPrinter? 6018,6018,6018,6018,6018,6018\nCancelJob? 0003\n");
  putCopiesAndPages(DOCUMENT_PAGES);
  {
    ConvertingCodestage codestage(channel, install.workspace(), jobText, DOCUMENT_PAGES);
    startJob();
    finishJob(1);
    EXPECT_LT(codestage.written(), DOCUMENT_PAGES) << "codestage was not stopped";
  }
  EXPECT_FALSE(channelExists(jobId));
  std::vector<std::string> left;
  for (int page = 1; page <= DOCUMENT_PAGES; ++page) {
    if (access(planePath(page).c_str(), F_OK) == 0) left.push_back(planePath(page));
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(contains(printLog(), CANCELLED_BY_PRINTER)) << printLog();
  EXPECT_EQ(countPrefix(printer->commands(), "Sides="), 0u);
}

// A device URI of a backend the driver cannot drive: the job ends at once
// with the ERROR line that names the scheme, before the printer is asked for
// anything and without a job channel.
class SendstageDeviceUri : public SendstageJob, public ::testing::WithParamInterface<const char*> {};

TEST_P(SendstageDeviceUri, UnsupportedSchemeEndsTheJobAtOnce) {
  const std::string uri = GetParam();
  removeChannel(channel, jobId);
  startPrinter();
  JobSpec spec;
  spec.filters = {programPath("sendstage")};
  spec.printer = printer.get();
  spec.install = &install;
  spec.ppd = ppdPath;
  spec.jobId = jobText;
  spec.env = {"CUPS_SERVER=/nonexistent/cups.sock", "DEVICE_URI=" + uri};
  job = std::make_unique<JobHarness>();
  job->start(spec);
  finishJob(1);

  const std::string scheme = uri.substr(0, uri.find(':'));
  std::string message = unsupportedDeviceMessage(scheme);
  message.pop_back();  // the line end
  const std::vector<std::string> status = lines();
  EXPECT_EQ(countEqual(status, message), 1u) << message;
  EXPECT_EQ(printer->commands(), std::vector<std::string>{});
  EXPECT_EQ(findLine(status, "LockPrinter?"), status.size());
  EXPECT_FALSE(channelExists(jobId));
  EXPECT_EQ(printLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Schemes, SendstageDeviceUri,
                         ::testing::Values("ipp://printer.example/ipp/print", "ipps://printer.example/ipp/print",
                                           "lpd://printer.example/queue",
                                           "dnssd://VORN%20KR730DN._pdl-datastream._tcp.local/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string uri = info.param;
                           return uri.substr(0, uri.find(':'));
                         });

}  // namespace
