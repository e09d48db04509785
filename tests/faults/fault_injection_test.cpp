// Faults at the printer: for every query and for the end of page, each kind of
// reply the printer may give (and some it should not), and connections that
// drop before, during and after a page. sendstage runs alone as the CUPS filter
// of the job, through the real socket backend to the printer simulator; the
// test plays ripstage and codestage (job channel, JBIG plane files).
//
// Every case must end the job with status 0, leave no printer-state reason,
// no job channel and no file of the job, send a well-formed stream, leave the
// printer unlocked whenever it can still be reached, and write the print-log
// tail that belongs to the way the job ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faults_support.h"
#include "harness.h"
#include "job_channel.h"
#include "page_image.h"
#include "workspace.h"

namespace faults {
namespace {

constexpr const char* TAG = "[fault-test]";
constexpr double JOB_TIMEOUT = 240;

enum class Ending {
  Printed,         // normal tail
  ByPrinter,       // cancellation tail: "Print Job Canceled from the Printer"
  LostConnection,  // cancellation tail: "... from the Computer or USB Lost
                   // Connect"
};

struct FaultCase {
  const char* name;
  const char* script;  // printer simulator script
  int pages;           // pages of the job
  int printed;         // pages the printer must have received, decoded
  Ending ending;
  const char* mustSee;    // a status line the job must have written ("" for none)
  bool bigPages = false;  // pages of several packages each
  bool dropped = false;   // the printer drops the connection: it cannot be unlocked
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

// Reply classes of the printer, per query. Status? and CancelJob? are asked
// after the printer cancelled the job at an end of page (0004).
const FaultCase CASES[] = {
    // LockPrinter?
    {"LockReady", "LockPrinter? 0002", 1, 1, Ending::Printed, "INFO:打印中…………"},
    {"LockLiftFinger6244", "LockPrinter? 6244", 1, 1, Ending::Printed, "STATE: +请离开手指"},
    {"LockBusy", "LockPrinter? 1001,ok", 1, 1, Ending::Printed, "INFO:打印中…………"},
    {"LockNotLocked", "LockPrinter? 1002,ok", 1, 1, Ending::Printed, "INFO:打印未锁定"},
    {"LockReadyUnlocked", "LockPrinter? 0003,ok", 1, 1, Ending::Printed, ""},
    {"LockJam", "LockPrinter? 3019,ok", 1, 1, Ending::Printed, "STATE: +打印机卡纸"},
    {"LockNoPaper", "LockPrinter? 3078,ok", 1, 1, Ending::Printed, "STATE: +无纸"},
    {"LockNoCartridge", "LockPrinter? 2010,ok", 1, 1, Ending::Printed, "WARNING:无黑色硒鼓"},
    {"LockTonerLow", "LockPrinter? 3030,ok", 1, 1, Ending::Printed, "STATE: +黑色墨粉少"},
    {"LockMemoryFull", "LockPrinter? 3038,ok", 1, 1, Ending::Printed, "STATE: +内存不足请等待"},
    {"LockFingerprintRefused", "LockPrinter? 6018,ok", 1, 1, Ending::Printed, "STATE: +该指纹不存在"},
    {"LockFingerprintRefusedSixTimes", "LockPrinter? 6018,6021,6033,6035,6245,6018", 1, 0, Ending::ByPrinter,
     "GOTO: LoopUnlockPrinter;"},
    {"LockCancelled", "LockPrinter? 0004,ok", 1, 1, Ending::Printed, "STATE: +打印任务已删除"},
    {"LockRedPlane", "LockPrinter? 2001,ok", 1, 1, Ending::Printed, ""},
    {"LockUnknownCode", "LockPrinter? 7777,ok", 1, 1, Ending::Printed, "STATE: +VORN未知错误"},
    {"LockGarbage", "LockPrinter? garbage,ok", 1, 1, Ending::Printed, "LockPrinter FAILED!"},
    {"LockLong", "LockPrinter? long", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockSplit", "LockPrinter? split:0002", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockLateInTime", "LockPrinter? late:3000:ok", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockLateTooLate", "LockPrinter? late:9000:ok", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockNoReply", "LockPrinter? none,ok", 1, 1, Ending::Printed, "LockPrinter FAILED!"},
    {"LockNeverAnswered", "LockPrinter? none,none,none,none,none,none", 1, 0, Ending::LostConnection, "INFO: 通讯错误"},
    // Status?, polled after the printer cancelled the job during page 1 of 2.
    {"StatusReady", "Event=EndOfPage; 0004\nStatus? 0003", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusLocked", "Event=EndOfPage; 0004\nStatus? 0002", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusCancelled", "Event=EndOfPage; 0004\nStatus? 0004", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusJamThenReady", "Event=EndOfPage; 0004\nStatus? 3019,0003", 2, 1, Ending::Printed, "STATE: +打印机卡纸"},
    {"StatusCoverOpenThenReady", "Event=EndOfPage; 0004\nStatus? 3004,0003", 2, 1, Ending::Printed, "STATE: +前盖打开"},
    {"StatusMemoryFull", "Event=EndOfPage; 0004\nStatus? 3038,3038,0003", 2, 1, Ending::Printed,
     "STATE: +内存不足请等待"},
    {"StatusFingerprint", "Event=EndOfPage; 0004\nStatus? 6018", 2, 1, Ending::Printed, "STATE: +该指纹不存在"},
    {"StatusRedPlane", "Event=EndOfPage; 0004\nStatus? 2002", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusUnknown", "Event=EndOfPage; 0004\nStatus? 7777", 2, 1, Ending::Printed, "STATE: +VORN未知错误"},
    {"StatusGarbage", "Event=EndOfPage; 0004\nStatus? garbage", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusLong", "Event=EndOfPage; 0004\nStatus? long", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusSplit", "Event=EndOfPage; 0004\nStatus? split:0003", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusLate", "Event=EndOfPage; 0004\nStatus? late:1500:0003", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusNoReply", "Event=EndOfPage; 0004\nStatus? none,0003", 2, 1, Ending::Printed, "JobCancelled!"},
    {"StatusNeverAnswered", "Event=EndOfPage; 0004\nStatus? none,none,none,none", 2, 1, Ending::ByPrinter,
     "CheckStatus,a=6,break can not communicate;"},
    // UnlockPrinter?
    {"UnlockReady", "UnlockPrinter? 0003", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockStillPrinting", "UnlockPrinter? 1001,1001,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockLocked", "UnlockPrinter? 0002,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNotLocked", "UnlockPrinter? 1002,ok", 1, 1, Ending::Printed, "INFO:打印未锁定"},
    {"UnlockJam", "UnlockPrinter? 3019,ok", 1, 1, Ending::Printed, "STATE: +打印机卡纸"},
    {"UnlockPaperOut", "UnlockPrinter? 3080,3080,ok", 1, 1, Ending::Printed, "STATE: +纸盒1无纸"},
    {"UnlockMemoryFull", "UnlockPrinter? 3038,ok", 1, 1, Ending::Printed, "STATE: +内存不足请等待"},
    {"UnlockFingerprint", "UnlockPrinter? 6002,ok", 1, 1, Ending::Printed, "STATE: +请输入指纹"},
    {"UnlockCancelled", "UnlockPrinter? 0004", 1, 1, Ending::ByPrinter, "STATE: +打印任务已删除"},
    {"UnlockRedPlane", "UnlockPrinter? 2001,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockUnknown", "UnlockPrinter? 7777,ok", 1, 1, Ending::Printed, "STATE: +VORN未知错误"},
    {"UnlockGarbage", "UnlockPrinter? garbage,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockLong", "UnlockPrinter? long,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockSplit", "UnlockPrinter? split:0003,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockLate", "UnlockPrinter? late:1500:0003", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNoReply", "UnlockPrinter? none,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNeverAnswered", "UnlockPrinter? none,none,none,none\nCancelJob? none", 1, 1, Ending::LostConnection,
     "INFO: 通讯错误"},
    // CancelJob?, asked after the printer cancelled the job at an end of page.
    {"CancelConfirmed", "Event=EndOfPage; 0004\nCancelJob? 0004", 2, 1, Ending::Printed, "JobCancelled!"},
    {"CancelRefused", "Event=EndOfPage; 0004\nCancelJob? 0003", 2, 2, Ending::Printed, ""},
    {"CancelJam", "Event=EndOfPage; 0004\nCancelJob? 3019", 2, 2, Ending::Printed, "STATE: +打印机卡纸"},
    {"CancelGarbage", "Event=EndOfPage; 0004\nCancelJob? garbage", 2, 2, Ending::Printed, ""},
    {"CancelLong", "Event=EndOfPage; 0004\nCancelJob? long", 2, 2, Ending::Printed, ""},
    // The first piece "00" is the reply (status 0: not cancelled); "04" is read
    // as the next reply.
    {"CancelSplit", "Event=EndOfPage; 0004\nCancelJob? split:0004", 2, 2, Ending::Printed, ""},
    {"CancelLate", "Event=EndOfPage; 0004\nCancelJob? late:1500:0004", 2, 1, Ending::Printed, "JobCancelled!"},
    {"CancelNoReply", "Event=EndOfPage; 0004\nCancelJob? none", 2, 1, Ending::Printed, "JobCancelled!"},
    // Event=EndOfPage;
    {"EndOfPageAccepted", "Event=EndOfPage; 0002,0002", 2, 2, Ending::Printed, ""},
    {"EndOfPageReady", "Event=EndOfPage; 0003", 2, 2, Ending::Printed, ""},
    {"EndOfPageRedPlane2001", "Event=EndOfPage; 2001,0002", 2, 2, Ending::Printed,
     "EndofPage--Red data needs to be resent;"},
    {"EndOfPageRedPlane2002Always", "Event=EndOfPage; 2002,2002,2002,2002", 1, 1, Ending::Printed,
     "mInc=3;break for send red again and goto canclejob;"},
    {"EndOfPageCancelled", "Event=EndOfPage; 0004", 2, 1, Ending::Printed, "JobCancelled!"},
    {"EndOfPageJam", "Event=EndOfPage; 3019", 2, 2, Ending::Printed, "STATE: +打印机卡纸"},
    {"EndOfPageDataError", "Event=EndOfPage; 3069", 2, 2, Ending::Printed, "STATE: +数据解码错误"},
    {"EndOfPageTonerWarning", "Event=EndOfPage; 2006", 2, 2, Ending::Printed, "WARNING:黑色墨粉不足"},
    {"EndOfPageMemoryFull", "Event=EndOfPage; 3038", 2, 2, Ending::Printed, "STATE: +内存不足请等待"},
    {"EndOfPageFingerprint", "Event=EndOfPage; 6033", 2, 2, Ending::Printed, "STATE: +指纹图像质量不好"},
    {"EndOfPageUnknown", "Event=EndOfPage; 9999", 2, 2, Ending::Printed, "STATE: +VORN未知错误"},
    {"EndOfPageGarbage", "Event=EndOfPage; garbage", 2, 2, Ending::Printed, ""},
    {"EndOfPageLong", "Event=EndOfPage; long", 2, 2, Ending::Printed, ""},
    {"EndOfPageSplit", "Event=EndOfPage; split:0002", 2, 2, Ending::Printed, ""},
    {"EndOfPageLate", "Event=EndOfPage; late:2500:ok", 2, 2, Ending::Printed, ""},
    {"EndOfPageNoReply", "Event=EndOfPage; none", 2, 2, Ending::Printed,
     "send EndOfPage can not receive data and send 3 [_] times:1;"},
    // Connections that drop.
    {"DropBeforeThePage", "LockPrinter? drop", 1, 0, Ending::LostConnection, "INFO: 通讯错误", false, true},
    {"DropDuringThePage", "drop-after-bytes 40000", 2, 0, Ending::LostConnection, "", true, true},
    {"DropAfterThePage", "Event=EndOfPage; drop", 2, 1, Ending::LostConnection, "", false, true},
};

// A page that differs from the others; noisy pages need several packages.
PbmImage pageBitmap(int page, bool big) {
  PbmImage image;
  image.width = big ? 1024 : 64;
  image.height = big ? 1024 : 40;
  image.rows.assign(image.bytesPerRow() * image.height, 0);
  unsigned seed = 2463534242u + static_cast<unsigned>(page) * 7919u;
  for (std::size_t i = 0; i < image.rows.size(); ++i) {
    if (big) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      image.rows[i] = static_cast<unsigned char>(seed);
    } else {
      image.rows[i] = static_cast<unsigned char>(
          (i / image.bytesPerRow() / 4 + i % image.bytesPerRow() * page) % 3 == 0 ? 0xF0 : 0x00);
    }
  }
  return image;
}

class PrinterFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install.installCancelProgram());
    ASSERT_TRUE(writeTextFile(markerPath(install.workspace(), jobText, "codestage"), "codestage"));
    ASSERT_EQ(initsender_jid(&semid, &shmid, TAG, jobId), 1);
  }

  void TearDown() override {
    job.reset();
    removeChannel(jobId);
  }

  // ripstage's and codestage's part: copies, page count, every plane file
  // written and announced, then codestage's end.
  void prepareJob(int pages, bool big) {
    ASSERT_EQ(produce(semid, "1", KIND_COPIES, TAG), 0);
    ASSERT_EQ(produce(semid, std::to_string(pages).c_str(), KIND_PAGES, TAG), 0);
    for (int page = 1; page <= pages; ++page) {
      coded[page] = pageBitmap(page, big);
      ASSERT_TRUE(
          writeTextFile(blackPlanePath(install.workspace(), jobText, page), printersim::encodeJbig(coded[page])));
      ASSERT_EQ(produce(semid, channelFileName(blackPlanePath(install.workspace(), jobText, page)).c_str(), KIND_FILE, TAG),
                0);
    }
    ASSERT_EQ(unlink(markerPath(install.workspace(), jobText, "codestage").c_str()), 0);
  }

  void runJob() {
    JobSpec spec;
    spec.filters = {programPath("sendstage")};
    spec.printer = printer.get();
    spec.install = &install;
    spec.jobId = jobText;
    spec.env = {"CUPS_SERVER=/nonexistent/cups.sock"};
    job = std::make_unique<JobHarness>();
    job->start(spec);
    result = job->wait(JOB_TIMEOUT);
    printer->stop();
  }

  TestInstall install;
  const int jobId = nextJobId();
  const std::string jobText = std::to_string(jobId);
  int semid = -1;
  int shmid = -1;
  std::map<int, PbmImage> coded;
  std::unique_ptr<PrinterSimulator> printer;
  std::unique_ptr<JobHarness> job;
  JobResult result;
};

TEST_P(PrinterFault, JobEndsCleanlyWithTheRightRecord) {
  const FaultCase& fault = GetParam();
  printer = std::make_unique<PrinterSimulator>(std::string(fault.script) + "\n");
  prepareJob(fault.pages, fault.bigPages);
  runJob();

  // The job ended by itself, with status 0.
  ASSERT_FALSE(result.timedOut) << "sendstage did not end";
  ASSERT_EQ(result.filters.size(), 1u);
  EXPECT_TRUE(result.filters[0].exited);
  EXPECT_EQ(result.filters[0].exitCode, 0);

  // The CUPS lines: the expected one, no reason left, ready at the end.
  const std::vector<std::string> status = job->stderrLines();
  if (*fault.mustSee != '\0') {
    EXPECT_LT(findLine(status, fault.mustSee), status.size()) << fault.mustSee;
  }
  EXPECT_EQ(reasonsLeft(status), std::vector<std::string>{});
  std::size_t lastAdded = 0;
  for (std::size_t i = 0; i < status.size(); ++i) {
    if (status[i].rfind("STATE: +", 0) == 0 && !isBackendReason(status[i])) lastAdded = i;
  }
  EXPECT_LT(findLine(status, READY, lastAdded), status.size()) << "no ready report after the last reason";

  // What the printer received: well formed, the pages expected, unlocked.
  const std::vector<std::string> notes = printer->notes();
  for (const std::string& note : notes) {
    const bool cutByTheDrop = fault.dropped && contains(note, "cut off");
    EXPECT_FALSE(contains(note, "malformed") && !cutByTheDrop) << note;
    EXPECT_FALSE(contains(note, "undecodable")) << note;
  }
  const std::vector<std::string> pages = printer->pages();
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(fault.printed)) << printer->transcript();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(PrinterSimulator::readPbm(pages[i]).rows == coded.at(static_cast<int>(i) + 1).rows) << i + 1;
  }
  if (!fault.dropped) {
    EXPECT_FALSE(lockedAtTheEnd(printer->transcriptLines())) << printer->transcript();
  }

  // The print-log tail of the way the job ended.
  const std::string log = readTextFile(install.printLog());
  // After a drop, a page may have gone into the lost connection: it counts as
  // sent.
  const int mostLogged = fault.dropped ? fault.pages : fault.printed;
  bool countLogged = false;
  for (int logged = fault.printed; logged <= mostLogged; ++logged) {
    countLogged = countLogged || contains(log, "打印页数：" + std::to_string(logged) + "\n");
  }
  EXPECT_TRUE(countLogged) << log;
  switch (fault.ending) {
    case Ending::Printed:
      EXPECT_TRUE(contains(log, NORMAL_TAIL_END)) << log;
      EXPECT_FALSE(contains(log, "Print Job Canceled")) << log;
      break;
    case Ending::ByPrinter:
      EXPECT_TRUE(contains(log, CANCELLED_TAIL_END)) << log;
      EXPECT_TRUE(contains(log, CANCELLED_BY_PRINTER)) << log;
      break;
    case Ending::LostConnection:
      EXPECT_TRUE(contains(log, CANCELLED_TAIL_END)) << log;
      EXPECT_TRUE(contains(log, CANCELLED_BY_COMPUTER)) << log;
      break;
  }

  // Nothing of the job is left.
  EXPECT_FALSE(channelExists(jobId));
  EXPECT_EQ(jobFilesIn(install.workspace(), jobText), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Replies, PrinterFault, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
