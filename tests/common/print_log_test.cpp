// The print log entry, byte for byte.
#include "print_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "test_support.h"

using testsupport::readAll;

namespace {

// struct tm counts years from 1900 and months from 0, so 2024, 3, 5 is stored as 124, 2, 5. timegm
// reads the fields as UTC whatever TZ says, which keeps the inputs of these tests independent of
// the machine's zone.
std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

class PrintLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are UTC wall-clock times, so the zone is pinned before each test. tzset
    // makes the C library take up the changed variable, which localtime_r need not do by itself.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static PrintLogTail tail() {
    PrintLogTail t;
    t.pageCont = 2;
    t.paperSize = "A4";
    t.resolution = "600dpi";
    // The status text brings its own newline and the tail adds another, hence the blank line after
    // it in the expected tails.
    t.statusText = "12->Printing->1000\n";
    t.endTime = "Tue Mar  5 09:07:03 2024\n";
    return t;
  }
};

TEST_F(PrintLogTest, DateTextHasNoLeadingZerosAndFullWidthColons) {
  EXPECT_EQ(getTime(utc(2024, 3, 5, 9, 7, 3)), "2024年3月5日 星期二 9：7：3");
  EXPECT_EQ(getTime(utc(2023, 12, 31, 23, 59, 58)), "2023年12月31日 星期日 23：59：58");
  const char* weekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  for (int i = 0; i < 7; ++i) {  // 3 March 2024 was a Sunday
    // i = 0 is Sunday 3 March and i = 6 is Saturday 9 March, so the loop covers the whole weekday
    // table. Midnight also shows that a zero field prints as a single 0.
    std::string text = getTime(utc(2024, 3, 3 + i, 0, 0, 0));
    EXPECT_EQ(text, "2024年3月" + std::to_string(3 + i) + "日 " + weekdays[i] + " 0：0：0");
  }
}

// A one-digit day is padded with a space ("Mar  5") while the clock fields are padded with zeros,
// so both samples have 24 characters before the newline.
TEST_F(PrintLogTest, EndTimeIsTheFixedTwentyFourCharacterForm) {
  EXPECT_EQ(endTimeText(utc(2024, 3, 5, 9, 7, 3)), "Tue Mar  5 09:07:03 2024\n");
  EXPECT_EQ(endTimeText(utc(2024, 11, 23, 18, 30, 0)), "Sat Nov 23 18:30:00 2024\n");
}

TEST_F(PrintLogTest, HeadLinesOfAUsbJob) {
  PrintLogHead head{"KR730DN", "12", "guest", "report.pdf", "1", 1};
  EXPECT_EQ(printLogHeadText(head, "2024年3月5日 星期二 9：7：3"),
            "\n\n"
            "打印日期：2024年3月5日 星期二 9：7：3\n"
            "打印机名称：KR730DN\n"
            "任务编号：12\n"
            "用户名：guest\n"
            "文件名称：report.pdf\n"
            "打印份数：1\n");
  // Connection values 1 and 2 both give the printer line; the next test shows that 0 drops it and
  // leaves the other lines in order.
  head.deviceType = 2;
  EXPECT_NE(printLogHeadText(head, "d").find("打印机名称：KR730DN\n"), std::string::npos);
}

TEST_F(PrintLogTest, HeadHasNoPrinterLineForAnUnknownConnection) {
  PrintLogHead head{"KR730DN", "12", "guest", "report.pdf", "1", 0};
  EXPECT_EQ(printLogHeadText(head, "D"), "\n\n打印日期：D\n任务编号：12\n用户名：guest\n文件名称：report.pdf\n打印份数：1\n");
}

TEST_F(PrintLogTest, OutsideTextsCannotForgeLines) {
  // Control characters must come out as visible escapes: the newline in the user name becomes a
  // backslash and an n, and byte 0x1b becomes the four characters \x1b. The would-be status line
  // thus stays inside the user name's line, while printable Chinese text passes unchanged.
  PrintLogHead head{"Q\r", "12", "eve\n打印状态：ok", "a\nSTATE: +x", "1\x1b", 1};
  std::string text = printLogHeadText(head, "D");
  EXPECT_EQ(text,
            "\n\n打印日期：D\n打印机名称：Q\\r\n任务编号：12\n用户名：eve\\n打印状态：ok\n"
            "文件名称：a\\nSTATE: +x\n打印份数：1\\x1b\n");
}

TEST_F(PrintLogTest, TailOfANormalEnd) {
  EXPECT_EQ(printLogTailNormal(tail()),
            "打印页数：2\n"
            "纸张尺寸：A4\n"
            "分辨率：600dpi\n"
            "打印状态：12->Printing->1000\n\n"
            "EndTime:Tue Mar  5 09:07:03 2024\n"
            "\n==================================\n\n");
  PrintLogTail none = tail();
  none.resolution.clear();
  none.statusText.clear();
  // Empty values keep their labels. Only the start of the tail is compared, cut to the length of
  // the expected text; its last E is the first letter of EndTime and proves that an empty status
  // leaves no blank line.
  EXPECT_EQ(printLogTailNormal(none).substr(0, std::string("打印页数：2\n纸张尺寸：A4\n分辨率：\n打印状态：\nE").size()),
            "打印页数：2\n纸张尺寸：A4\n分辨率：\n打印状态：\nE");
}

TEST_F(PrintLogTest, TailsOfACancelledJob) {
  // Here EndTime comes before the status, the reverse of the normal tail.
  const std::string start = "打印页数：2\n纸张尺寸：A4\n分辨率：600dpi\nEndTime:Tue Mar  5 09:07:03 2024\n";
  const std::string status = "打印状态：12->Printing->1000\n\n";
  const std::string byPrinter = status + "Print Job Canceled from the Printer\n";
  const std::string byComputer = status + "Print Job Canceled from the Computer or USB Lost Connect\n";
  const std::string separator = "\n==========================\n\n";
  EXPECT_EQ(printLogTailCancelled(tail(), false, true), start + byComputer + separator);
  EXPECT_EQ(printLogTailCancelled(tail(), true, false), start + byPrinter + separator);
  // With both flags set the status line is written twice, once ahead of each reason, printer
  // first. With neither flag it is left out altogether.
  EXPECT_EQ(printLogTailCancelled(tail(), true, true), start + byPrinter + byComputer + separator);
  EXPECT_EQ(printLogTailCancelled(tail(), false, false), start + separator);
}

TEST_F(PrintLogTest, SeparatorsHaveTheirTwoLengths) {
  const std::string normal = printLogTailNormal(tail());
  const std::string cancelled = printLogTailCancelled(tail(), false, false);
  // 37 is one newline, 34 equals signs and two newlines; 29 below is the same sum with 26 signs.
  // The character before each block must be the newline ending the previous line, so a blank line
  // precedes the separator.
  EXPECT_EQ(normal.substr(normal.size() - 37), "\n" + std::string(34, '=') + "\n\n");
  EXPECT_EQ(cancelled.substr(cancelled.size() - 29), "\n" + std::string(26, '=') + "\n\n");
  EXPECT_EQ(normal[normal.size() - 38], '\n');
  EXPECT_EQ(cancelled[cancelled.size() - 30], '\n');
}

TEST_F(PrintLogTest, EntriesAreAppendedToAPrivateFile) {
  testsupport::TempDir dir;
  const std::string log = dir.path() + "/ravlen_print_log";
  // A mask of 022 takes nothing away from 0640, but would turn 0666 into 0644, so the mode check
  // tells the two apart. The mask belongs to the whole process and is put back before the checks.
  const mode_t before = umask(022);
  PrintLogHead head{"KR730DN", "12", "guest", "report.pdf", "1", 1};
  writePrintLogHead(head, log);
  umask(before);
  EXPECT_EQ(testsupport::modeOf(log), 0640);
  ASSERT_TRUE(appendPrintLog(log, printLogTailNormal(tail())));
  const std::string text = readAll(log);
  const std::string date = "\n\n打印日期：";
  ASSERT_EQ(text.substr(0, date.size()), date);
  // The date is the current time and can't be predicted, so the comparison starts after its line.
  // Searching from date.size() skips the two newlines that open the entry.
  const std::string rest = text.substr(text.find("\n", date.size()) + 1);
  EXPECT_EQ(rest, "打印机名称：KR730DN\n任务编号：12\n用户名：guest\n文件名称：report.pdf\n打印份数：1\n" +
                      printLogTailNormal(tail()));
}

TEST_F(PrintLogTest, LinkAtTheLogPathIsNotFollowed) {
  testsupport::TempDir dir;
  const std::string target = dir.path() + "/elsewhere";
  testsupport::writeFile(target, "keep");
  const std::string log = dir.path() + "/ravlen_print_log";
  // The link has to exist for the rest to mean anything, so a failure here ends the test. The
  // append must then report false and leave the target's content alone.
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  EXPECT_FALSE(appendPrintLog(log, "x"));
  EXPECT_EQ(readAll(target), "keep");
}

}  // namespace
