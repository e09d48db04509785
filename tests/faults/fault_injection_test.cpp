// Faults at the printer: for every query and for the end of page, each kind of
// reply the printer may give (and some it should not), and connections that
// drop before, during and after a page. sendstage runs alone as the CUPS filter
// of the job, through the real socket backend to the printer simulator; the
// test plays ripstage and codestage (job channel, JBIG plane files).
//
// Every case must end the job by itself with the exit status of the way it
// ended, leave no printer-state reason, no job channel and no file of the
// job, send a well-formed stream, leave the printer unlocked whenever it can
// still be reached, and write the print-log tail that belongs to the way the
// job ended. There is no CUPS scheduler here: a job that sendstage asks CUPS
// to cancel therefore fails (exit status 1).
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
constexpr const char* CUPS_ASKED = "[VORN-KR730DN][sendstage]cupsCancelJob int =";
constexpr const char* FINGERPRINT_FAILURE = "Finger Print Certificate Error";

enum class Ending {
  Printed,         // normal tail, exit status 0
  Failed,          // normal tail, an ERROR line, exit status 1
  ByPrinter,       // cancellation tail: "Print Job Canceled from the Printer"; CUPS asked
  LostConnection,  // cancellation tail: "... from the Computer or USB Lost Connect"; CUPS asked
};

struct FaultCase {
  const char* name;
  std::string script;  // printer simulator script
  int pages;           // pages of the job
  int printed;         // pages the printer must have received, decoded
  Ending ending;
  const char* mustSee;       // a status line the job must have written ("" for none)
  bool bigPages = false;     // pages of several packages each
  bool dropped = false;      // the printer drops the connection: it cannot be unlocked
  bool neverUnlocked = false;  // the printer never answers the unlock as it should
  const char* finalState = "";  // the job's state text at the end ("" for no check)
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

// "<item>,<item>,..." of count items: far more answers than any job asks for
// (at a query a second, longer than the test waits for the job).
std::string forever(const std::string& item, int count = 400) {
  std::string items = item;
  for (int i = 1; i < count; ++i) items += "," + item;
  return items;
}

const std::string SIX_REFUSALS = "LockPrinter? 6018,6021,6033,6035,6245,6018";
const std::string SIX_UNANSWERED = "LockPrinter? none,none,none,none,none,none";
// The printer cancels the job at the end of page 1 of 2.
const std::string CANCELS_PAGE_1 = "Event=EndOfPage; 0004\n";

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
    {"LockCancelled", "LockPrinter? 0004,ok", 1, 1, Ending::Printed, "STATE: +打印任务已删除"},
    {"LockRedPlane", "LockPrinter? 2001,ok", 1, 1, Ending::Printed, ""},
    {"LockUnknownCode", "LockPrinter? 7777,ok", 1, 1, Ending::Printed, "STATE: +VORN未知错误"},
    {"LockGarbage", "LockPrinter? garbage,ok", 1, 1, Ending::Printed, "LockPrinter FAILED!"},
    {"LockLong", "LockPrinter? long", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockSplit", "LockPrinter? split:0002", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockLateInTime", "LockPrinter? late:3000:ok", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockLateTooLate", "LockPrinter? late:9000:ok", 1, 1, Ending::Printed, "LockPrinter OK!"},
    {"LockNoReply", "LockPrinter? none,ok", 1, 1, Ending::Printed, "LockPrinter FAILED!"},
    // The lock never granted: the job is cancelled whatever the printer then
    // answers to "CancelJob?", and the fingerprint failure stays the job's record.
    {"LockFingerprintRefusedSixTimes", SIX_REFUSALS, 1, 0, Ending::ByPrinter,
     "ERROR: The printer refused the job: the fingerprint was not accepted", false, false, false,
     FINGERPRINT_FAILURE},
    {"LockFingerprintRefusedCancelRefused", SIX_REFUSALS + "\nCancelJob? 0003", 1, 0, Ending::ByPrinter,
     "GOTO: LoopUnlockPrinter;", false, false, false, FINGERPRINT_FAILURE},
    {"LockFingerprintRefusedCancelNotLocked", SIX_REFUSALS + "\nCancelJob? " + forever("1002", 10), 1, 0,
     Ending::ByPrinter, "This Job has been canceled;", false, false, false, FINGERPRINT_FAILURE},
    {"LockFingerprintRefusedCancelGarbage", SIX_REFUSALS + "\nCancelJob? garbage,garbage", 1, 0, Ending::ByPrinter,
     "This Job has been canceled;", false, false, false, FINGERPRINT_FAILURE},
    {"LockFingerprintRefusedUnlockNotLocked", SIX_REFUSALS + "\nUnlockPrinter? " + forever("1002") +
     "\nCancelJob? 0003,0003", 1, 0, Ending::ByPrinter, "Not locked, nothing to unlock;", false, false, false,
     FINGERPRINT_FAILURE},
    {"LockNeverAnswered", SIX_UNANSWERED, 1, 0, Ending::LostConnection, "INFO: 通讯错误"},
    {"LockNeverAnsweredCancelRefused", SIX_UNANSWERED + "\nCancelJob? 0003,0003", 1, 0, Ending::LostConnection,
     "ERROR: The printer stopped answering"},
    // Status?, polled after the printer cancelled the job during page 1 of 2:
    // whatever it says then, the job was cancelled.
    {"StatusReady", CANCELS_PAGE_1 + "Status? 0003", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusLocked", CANCELS_PAGE_1 + "Status? 0002", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusCancelled", CANCELS_PAGE_1 + "Status? 0004", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusCancelledCancelRefusedForever",
     CANCELS_PAGE_1 + "CancelJob? 0004," + forever("1002") + "\nStatus? " + forever("0004"), 2, 1,
     Ending::ByPrinter, "CheckStatus: the printer refused to cancel the job 3 times, polling ends;"},
    {"StatusCancelledCancelUnknownForever",
     CANCELS_PAGE_1 + "CancelJob? 0004," + forever("7777") + "\nStatus? " + forever("0004"), 2, 1,
     Ending::ByPrinter, "CheckStatus: the printer refused to cancel the job 3 times, polling ends;"},
    {"StatusJamThenReady", CANCELS_PAGE_1 + "Status? 3019,0003", 2, 1, Ending::ByPrinter, "STATE: +打印机卡纸"},
    {"StatusCoverOpenThenReady", CANCELS_PAGE_1 + "Status? 3004,0003", 2, 1, Ending::ByPrinter, "STATE: +前盖打开"},
    {"StatusMemoryFull", CANCELS_PAGE_1 + "Status? 3038,3038,0003", 2, 1, Ending::ByPrinter,
     "STATE: +内存不足请等待"},
    {"StatusFingerprint", CANCELS_PAGE_1 + "Status? 6018", 2, 1, Ending::ByPrinter, "STATE: +该指纹不存在"},
    {"StatusRedPlane", CANCELS_PAGE_1 + "Status? 2002", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusUnknown", CANCELS_PAGE_1 + "Status? 7777", 2, 1, Ending::ByPrinter, "STATE: +VORN未知错误"},
    {"StatusGarbage", CANCELS_PAGE_1 + "Status? garbage", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusLong", CANCELS_PAGE_1 + "Status? long", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusSplit", CANCELS_PAGE_1 + "Status? split:0003", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusLate", CANCELS_PAGE_1 + "Status? late:1500:0003", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusNoReply", CANCELS_PAGE_1 + "Status? none,0003", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"StatusNeverAnswered", CANCELS_PAGE_1 + "Status? none,none,none,none", 2, 1, Ending::ByPrinter,
     "CheckStatus,a=6,break can not communicate;"},
    {"StatusDrop", CANCELS_PAGE_1 + "Status? drop", 2, 1, Ending::LostConnection, "JobCancelled!", false, true},
    // UnlockPrinter?
    {"UnlockReady", "UnlockPrinter? 0003", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockStillPrinting", "UnlockPrinter? 1001,1001,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockLocked", "UnlockPrinter? 0002,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNotLocked", "UnlockPrinter? 1002,ok", 1, 1, Ending::Printed, "INFO:打印未锁定"},
    {"UnlockNotLockedForever", "UnlockPrinter? " + forever("1002"), 1, 1, Ending::Printed,
     "Not locked, nothing to unlock;"},
    {"UnlockJam", "UnlockPrinter? 3019,ok", 1, 1, Ending::Printed, "STATE: +打印机卡纸"},
    {"UnlockPaperOut", "UnlockPrinter? 3080,3080,ok", 1, 1, Ending::Printed, "STATE: +纸盒1无纸"},
    {"UnlockMemoryFull", "UnlockPrinter? 3038,ok", 1, 1, Ending::Printed, "STATE: +内存不足请等待"},
    {"UnlockFingerprint", "UnlockPrinter? 6002,ok", 1, 1, Ending::Printed, "STATE: +请输入指纹"},
    {"UnlockCancelled", "UnlockPrinter? 0004", 1, 1, Ending::ByPrinter, "STATE: +打印任务已删除"},
    {"UnlockCancelledCancelRefusedForever", "UnlockPrinter? " + forever("0004") + "\nCancelJob? " + forever("1002"),
     1, 1, Ending::Failed, "ERROR: The printer refused 3 times to cancel the job"},
    {"UnlockRedPlane", "UnlockPrinter? 2001,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockUnknown", "UnlockPrinter? 7777,ok", 1, 1, Ending::Printed, "STATE: +VORN未知错误"},
    {"UnlockReadyForever", "UnlockPrinter? " + forever("0000"), 1, 1, Ending::Failed,
     "ERROR: The printer answered the unlock 5 times with what it should not; its last answer to "
     "\"UnlockPrinter?\" was \"0000\"",
     false, false, true},
    {"UnlockUnknownForever", "UnlockPrinter? " + forever("7777"), 1, 1, Ending::Failed,
     "ERROR: The printer answered the unlock 5 times with what it should not", false, false, true},
    {"UnlockGarbage", "UnlockPrinter? garbage,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockGarbageForever", "UnlockPrinter? " + forever("garbage"), 1, 1, Ending::Failed,
     "ERROR: The printer answered the unlock 5 times with what it should not", false, false, true},
    {"UnlockLong", "UnlockPrinter? long,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockSplit", "UnlockPrinter? split:0003,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockLate", "UnlockPrinter? late:1500:0003", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNoReply", "UnlockPrinter? none,ok", 1, 1, Ending::Printed, "Unlocked!"},
    {"UnlockNeverAnswered", "UnlockPrinter? none,none,none,none\nCancelJob? none", 1, 1, Ending::LostConnection,
     "INFO: 通讯错误"},
    {"UnlockNeverAnsweredCancelRefusedForever",
     "UnlockPrinter? " + forever("none", 40) + "\nCancelJob? " + forever("0003"), 1, 1, Ending::Failed,
     "ERROR: The printer refused 3 times to cancel the job", false, false, true},
    {"UnlockDrop", "UnlockPrinter? drop", 1, 1, Ending::LostConnection, "INFO: 通讯错误", false, true},
    // CancelJob?, asked after the printer cancelled the job at an end of page.
    // Any answer but 0004 leaves the job going on.
    {"CancelConfirmed", CANCELS_PAGE_1 + "CancelJob? 0004", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"CancelNotLocked", CANCELS_PAGE_1 + "CancelJob? 1002", 2, 2, Ending::Printed, "INFO:打印未锁定"},
    {"CancelLocked", CANCELS_PAGE_1 + "CancelJob? 0002", 2, 2, Ending::Printed, ""},
    {"CancelRefused", CANCELS_PAGE_1 + "CancelJob? 0003", 2, 2, Ending::Printed, ""},
    {"CancelJam", CANCELS_PAGE_1 + "CancelJob? 3019", 2, 2, Ending::Printed, "STATE: +打印机卡纸"},
    {"CancelMemoryFull", CANCELS_PAGE_1 + "CancelJob? 3038", 2, 2, Ending::Printed, "STATE: +内存不足请等待"},
    {"CancelRedPlane", CANCELS_PAGE_1 + "CancelJob? 2001", 2, 2, Ending::Printed, ""},
    {"CancelUnknown", CANCELS_PAGE_1 + "CancelJob? 7777", 2, 2, Ending::Printed, "STATE: +VORN未知错误"},
    {"CancelGarbage", CANCELS_PAGE_1 + "CancelJob? garbage", 2, 2, Ending::Printed, ""},
    {"CancelLong", CANCELS_PAGE_1 + "CancelJob? long", 2, 2, Ending::Printed, ""},
    // The first piece "00" is the reply (status 0: not cancelled); "04" is read
    // as the next reply.
    {"CancelSplit", CANCELS_PAGE_1 + "CancelJob? split:0004", 2, 2, Ending::Printed, ""},
    {"CancelLate", CANCELS_PAGE_1 + "CancelJob? late:1500:0004", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"CancelNoReply", CANCELS_PAGE_1 + "CancelJob? none", 2, 1, Ending::ByPrinter, "JobCancelled!"},
    {"CancelDrop", CANCELS_PAGE_1 + "CancelJob? drop", 2, 1, Ending::LostConnection, "", false, true},
    // Event=EndOfPage;
    {"EndOfPageAccepted", "Event=EndOfPage; 0002,0002", 2, 2, Ending::Printed, ""},
    {"EndOfPageReady", "Event=EndOfPage; 0003", 2, 2, Ending::Printed, ""},
    {"EndOfPageRedPlane2001", "Event=EndOfPage; 2001,0002", 2, 2, Ending::Printed,
     "EndofPage--Red data needs to be resent;"},
    {"EndOfPageRedPlane2002Always", "Event=EndOfPage; 2002,2002,2002,2002", 1, 1, Ending::Printed,
     "mInc=3;break for send red again and goto canclejob;"},
    {"EndOfPageCancelled", "Event=EndOfPage; 0004", 2, 1, Ending::ByPrinter, "JobCancelled!"},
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
    ASSERT_EQ(channel.initsender_jid(TAG, jobId), 1);
  }

  void TearDown() override {
    job.reset();
    channel = JobChannel();
    removeChannel(jobId);
  }

  // ripstage's and codestage's part: copies, page count, every plane file
  // written and announced, then codestage's end.
  void prepareJob(int pages, bool big) {
    ASSERT_EQ(channel.produce("1", KIND_COPIES, TAG), 0);
    ASSERT_EQ(channel.produce(std::to_string(pages).c_str(), KIND_PAGES, TAG), 0);
    for (int page = 1; page <= pages; ++page) {
      coded[page] = pageBitmap(page, big);
      ASSERT_TRUE(
          writeTextFile(blackPlanePath(install.workspace(), jobText, page), printersim::encodeJbig(coded[page])));
      ASSERT_EQ(
          channel.produce(channelFileName(blackPlanePath(install.workspace(), jobText, page)).c_str(), KIND_FILE, TAG),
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
  JobChannel channel;  // ripstage's and codestage's end of the job channel
  std::map<int, PbmImage> coded;
  std::unique_ptr<PrinterSimulator> printer;
  std::unique_ptr<JobHarness> job;
  JobResult result;
};

TEST_P(PrinterFault, JobEndsCleanlyWithTheRightRecord) {
  const FaultCase& fault = GetParam();
  printer = std::make_unique<PrinterSimulator>(fault.script + "\n");
  prepareJob(fault.pages, fault.bigPages);
  runJob();

  // The job ended by itself; only a printed job ends with status 0 here.
  ASSERT_FALSE(result.timedOut) << "sendstage did not end";
  ASSERT_EQ(result.filters.size(), 1u);
  EXPECT_TRUE(result.filters[0].exited);
  EXPECT_EQ(result.filters[0].exitCode, fault.ending == Ending::Printed ? 0 : 1);

  // The CUPS lines: the expected one, an ERROR line for a job that did not
  // print, CUPS asked to cancel a cancelled job, no reason left, ready at the end.
  const std::vector<std::string> status = job->stderrLines();
  if (*fault.mustSee != '\0') {
    EXPECT_LT(findLine(status, fault.mustSee), status.size()) << fault.mustSee;
  }
  const bool cancelled = fault.ending == Ending::ByPrinter || fault.ending == Ending::LostConnection;
  EXPECT_EQ(findLine(status, CUPS_ASKED) < status.size(), cancelled) << CUPS_ASKED;
  EXPECT_EQ(findLine(status, "ERROR:") < status.size(), fault.ending != Ending::Printed);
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
  if (!fault.dropped && !fault.neverUnlocked) {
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
    case Ending::Failed:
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

  // The job's final state, in the printer state file and in the print log.
  if (*fault.finalState != '\0') {
    const std::string stateLine = jobText + "->VORN-KR730DN->" + fault.finalState + "\n";
    EXPECT_TRUE(contains(readTextFile(install.printerStateFile()), stateLine)) << readTextFile(install.printerStateFile());
    EXPECT_TRUE(contains(log, "打印状态：" + stateLine)) << log;
  }

  // Nothing of the job is left.
  EXPECT_FALSE(channelExists(jobId));
  EXPECT_EQ(jobFilesIn(install.workspace(), jobText), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Replies, PrinterFault, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
