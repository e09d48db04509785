// Status codes: the CUPS lines, state texts and classes of every code, the
// clearing of the reasons, and the rewrites of the shared state files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "printer_reasons.h"
#include "protocol_support.h"
#include "send_job.h"
#include "status_report.h"

using namespace protocol_test;

namespace {

// How a code's text is printed: as a printer-state reason followed by an INFO line, as INFO alone,
// or as WARNING alone. Of these, ReasonInfo is the kind whose text stays on the queue until
// ClearStatus removes it.
enum Lines { ReasonInfo, Info, Warning };

// Codes that share one text and one kind of line. The order of the groups matters too: the
// ClearStatus test derives the expected order of removal from it, using the first code of each
// group.
struct Group {
  std::vector<int> codes;
  Lines lines;
  const char* text;
};

// The printer's codes and their texts, as the printer's documentation lists them.
const std::vector<Group> TABLE = {
    {{4, 5, 9}, ReasonInfo, "打印任务已删除"},
    {{3000}, ReasonInfo, "3000SettingsUndefined"},
    {{3004}, ReasonInfo, "前盖打开"},
    {{3009}, ReasonInfo, "后盖打开"},
    {{3010}, ReasonInfo, "硒鼓已到使用寿命"},
    {{3016}, ReasonInfo, "纸张类型不正确"},
    {{3017}, ReasonInfo, "取纸卡纸"},
    {{3018}, ReasonInfo, "进纸卡纸"},
    {{3019}, ReasonInfo, "打印机卡纸"},
    {{3020}, ReasonInfo, "出纸卡纸"},
    {{3025}, ReasonInfo, "反向卡纸"},
    {{3026}, ReasonInfo, "托盘卡纸"},
    {{3030}, ReasonInfo, "黑色墨粉少"},
    {{3038}, ReasonInfo, "内存不足请等待"},
    {{3063}, ReasonInfo, "红色墨粉少"},
    {{3064}, ReasonInfo, "反面卡纸"},
    {{3065}, ReasonInfo, "数据格式错误"},
    {{3066}, ReasonInfo, "纸张尺寸不符"},
    {{3068}, ReasonInfo, "3068WrongJBIGFormat;"},
    {{3069}, ReasonInfo, "数据解码错误"},
    {{3070, 3071, 3072}, ReasonInfo, "打印机内有纸"},
    {{3073}, ReasonInfo, "预热错误"},
    {{3074}, ReasonInfo, "机器过热"},
    {{3075}, ReasonInfo, "墨盒错误"},
    {{3076}, ReasonInfo, "手动进纸盘有纸"},
    {{3077}, ReasonInfo, "手动进纸失败"},
    {{3078}, ReasonInfo, "无纸"},
    {{3079}, ReasonInfo, "手动进纸盘无纸"},
    {{3080}, ReasonInfo, "纸盒1无纸"},
    {{3081}, ReasonInfo, "纸盒2无纸"},
    {{3082}, ReasonInfo, "纸盒3无纸"},
    {{3083}, ReasonInfo, "纸盒1搓纸失败"},
    {{3084}, ReasonInfo, "纸盒2搓纸失败"},
    {{3085}, ReasonInfo, "纸盒3搓纸失败"},
    {{3171}, ReasonInfo, "LSU-Black-Error-002"},
    {{3172}, ReasonInfo, "LSU-Black-Error-001"},
    {{4000}, ReasonInfo, "4000FlashError"},
    {{4001}, ReasonInfo, "TestMode-error"},
    {{4002}, ReasonInfo, "激光单元错误！"},
    {{5002}, ReasonInfo, "状态确认错误"},
    {{5003}, ReasonInfo, "非列表中设备"},
    {{5004}, ReasonInfo, "搜索中…………"},
    {{5013}, ReasonInfo, "打印从另一台计算机发送的数据时出现错误"},
    {{5014}, ReasonInfo, "打印从另一个端口发送的数据时出现错误"},
    {{6000}, ReasonInfo, "指纹操作成功"},
    {{6001}, ReasonInfo, "指纹操作失败"},
    {{6002}, ReasonInfo, "请输入指纹"},
    {{6017}, ReasonInfo, "注册指纹失败"},
    {{6018}, ReasonInfo, "该指纹不存在"},
    {{6019}, ReasonInfo, "无指纹输入"},
    {{6020}, ReasonInfo, "选中的指纹不为空"},
    {{6021}, ReasonInfo, "无存储指纹"},
    {{6022}, ReasonInfo, "指纹存储已满"},
    {{6025}, ReasonInfo, "该指纹已存在"},
    {{6033}, ReasonInfo, "指纹图像质量不好"},
    {{6035}, ReasonInfo, "指纹操作超时"},
    {{6065}, ReasonInfo, "取消指纹操作"},
    {{6096}, ReasonInfo, "选中的指纹不存在"},
    {{6176}, ReasonInfo, "识别指纹成功"},
    {{6177}, ReasonInfo, "注册指纹成功"},
    {{6178}, ReasonInfo, "指纹删除成功"},
    {{6179}, ReasonInfo, "删除所有指纹成功"},
    {{6180}, ReasonInfo, "请等待...."},
    {{6244}, ReasonInfo, "请离开手指"},
    {{6245}, ReasonInfo, "指纹模块通讯错误"},
    {{0, 3, 10, 20, 21}, Info, "打印机就绪"},
    {{2, 1001}, Info, "打印中…………"},
    {{6}, Info, "锁定打印"},
    {{200}, Info, "SleepMode=5"},
    {{205}, Info, "InstalledMemory=8"},
    {{300}, Info, "TonerRemain=100"},
    {{500}, Info, "OPCRemain=100"},
    {{600}, Info, "PaperSource=auto"},
    {{1002}, Info, "打印未锁定"},
    {{1003}, Info, "打印预热中"},
    {{1005}, Info, "正在取消作业………"},
    {{1010, 1011}, Info, "打印机正在工作中，请等待"},
    {{1012}, Info, "请安装新硒鼓"},
    {{1013}, Info, "TestMode"},
    {{2006}, Warning, "黑色墨粉不足"},
    {{2007}, Warning, "无红色硒鼓"},
    {{2008}, Warning, "黑色硒鼓不匹配"},
    {{2009}, Warning, "省电模式"},
    {{2010}, Warning, "无黑色硒鼓"},
    {{2011}, Warning, "红色硒鼓不匹配"},
    {{2012}, Warning, "红色墨粉不足"},
    {{2013}, Warning, "纸盒1未到位"},
    {{2014}, Warning, "纸盒2未到位"},
    {{2015}, Warning, "纸盒3未到位"},
    {{2016}, Warning, "反向托盘未到位"},
};

// Texts for the printer state file, compared byte for byte. A code of TABLE that is absent here is
// expected to write "OK", even when it adds a reason to the queue.
const std::map<int, std::string> STATE_TEXTS = {
    {4, "Print Job deleated"},        {5, "Print Job deleated"},          {9, "Print Job deleated"},
    {8, "Failed to connect to printer"}, {2008, "Media Size Error"},      {2010, "Media Size Error"},
    {3019, "Pick Paper Error"},       {3025, "OutPut Paper Jam"},         {3070, "Printer Jam"},
    {3071, "Printer Jam"},            {3072, "Printer Jam"},              {3074, "Printer over heat"},
    {6018, "Finger Print does not exist"}, {6035, "Finger Print Time out"},
};

// The class as the printer's documentation states it, rule by rule.
int expectedClass(int code) {
  // Both ends belong to the range. The first rule that matches decides.
  auto in = [code](int a, int b) { return code >= a && code <= b; };
  // The gaps are deliberate values of the rule: 3030 and 3063 fall through to class 0, and 3038 is
  // caught further down as class 7.
  if (in(3000, 3029) || in(3031, 3037) || in(3039, 3062) || in(3064, 5012)) return 5;
  if (code == 6002) return 5;
  if (in(2003, 2016) && code != 2009) return 5;
  if (code == 2) return 2;
  if (code == 3) return 3;
  if (code == 4) return 6;
  if (code == 3038) return 7;
  if (code == 2001 || code == 2002) return 9;
  return 0;
}

std::string expectedLines(const Group& group) {
  switch (group.lines) {
    // The space after "INFO:" is part of the expected bytes: this pair has it, while the plain
    // INFO and WARNING lines below do not.
    case ReasonInfo: return std::string("STATE: +") + group.text + "\nINFO: " + group.text + "\n";
    case Info: return std::string("INFO:") + group.text + "\n";
    case Warning: return std::string("WARNING:") + group.text + "\n";
  }
  return std::string();
}

struct Case {
  int code;
  // Copied into Flag_Lock before the report. Code 1 is the one code tried with both values, since
  // its text depends on the flag.
  int lockFlag;
  std::string err;        // the printer's lines of the code
  std::string state;
  const char* condition;  // the text of a "STATE: +" or "WARNING:" line, or nullptr
};

// Builds one case per code of TABLE, then adds by hand the codes whose output does not fit a
// group: 1 depends on the lock flag, 8 has its lines in the other order, 2001 and 2002 print
// nothing, and unlisted codes share one text.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Group& group : TABLE) {
    for (int code : group.codes) {
      auto state = STATE_TEXTS.find(code);
      // INFO texts are states, not conditions, so they carry nullptr and no keyword line is
      // expected after them.
      cases.push_back({code, 0, expectedLines(group), state != STATE_TEXTS.end() ? state->second : "OK",
                       group.lines == Info ? nullptr : group.text});
    }
  }
  cases.push_back({1, 0, "INFO:打印机就绪\n", "Ready", nullptr});
  cases.push_back({1, 1, "INFO:打印中…………\n", "OK", nullptr});
  // Here the INFO line comes before the STATE line, the reverse of what expectedLines builds for a
  // ReasonInfo group.
  cases.push_back({8, 0, "INFO: 通讯错误\nSTATE: +通讯错误\n", "Failed to connect to printer", "通讯错误"});
  cases.push_back({2001, 0, "", "OK", nullptr});
  cases.push_back({2002, 0, "", "OK", nullptr});
  // Mostly neighbours of listed codes, so that a table lookup by range would show. Text and class
  // are independent: 5012 has the unknown-error text and state "OK", yet its class is 5.
  for (int unlisted : {-1, 7, 11, 1004, 2003, 2017, 3001, 3030 + 1, 3067, 4003, 5012, 6003, 6246, 99999})
    cases.push_back({unlisted, 0, "STATE: +VORN未知错误\n", "OK", "VORN未知错误"});
  return cases;
}

// The line of the standard keyword that follows a condition's own lines.
std::string keywordLine(const char* condition) {
  // The keyword is taken from the program's own table, so a test using this helper checks that the
  // line is there and where it stands, not that the keyword is the right one.
  // StandardKeywordFollowsEachKindOfCondition spells the keywords out.
  const char* keyword = condition != nullptr ? standardReasonOf(condition) : nullptr;
  return keyword != nullptr ? std::string("STATE: +") + keyword + "\n" : std::string();
}

std::string reportOf(SendJob& job, int code, int lockFlag = 0) {
  // Set on every call, so a flag of 1 from an earlier case cannot leak into the next report on the
  // same job.
  job.Flag_Lock = lockFlag;
  CapturedFd captured(2);
  Response_status(job, code);
  return captured.text();
}

std::string clearStatusLines() {
  CapturedFd captured(2);
  ClearStatus();
  return captured.text();
}

class StatusFiles : public ::testing::Test {
 protected:
  // The members depend on each other in this order: job_ builds its paths from dir_, and the two
  // references point into job_.
  ScratchDir dir_;
  SendJob job_ = jobIn(dir_, "4711", "KR730DN");
  const std::string& PrinterStateFilePth = job_.PrinterStateFilePth;
  const std::string& DuplexFlagInfoFilePth = job_.DuplexFlagInfoFilePth;
};

int classOf(int code) { return static_cast<int>(Response_status_lever(code)); }

TEST_F(StatusFiles, EveryCodeWritesItsLinesStateTextDuplexCodeAndClass) {
  for (const Case& c : allCases()) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " lock flag " + std::to_string(c.lockFlag));
    // The printer's lines byte for byte, then the keyword of the condition.
    EXPECT_EQ(reportOf(job_, c.code, c.lockFlag), c.err + keywordLine(c.condition));
    // The file is not emptied between cases. It still holds exactly one line, because each report
    // replaces the line that job 4711 wrote before.
    EXPECT_EQ(readText(PrinterStateFilePth), "4711->KR730DN->" + c.state + "\n");
    // The code is written as the number it came in as, known or not: the unlisted -1 gives
    // "CODE=-1".
    EXPECT_EQ(readText(DuplexFlagInfoFilePth), "4711->KR730DN->CODE=" + std::to_string(c.code) + "\n");
    EXPECT_EQ(classOf(c.code), expectedClass(c.code));
  }
}

TEST(StatusClass, RangeEdges) {
  // Both sides of each boundary, written as numbers instead of being computed by expectedClass, so
  // a mistake shared by that function and the program would still show here.
  const std::vector<std::pair<int, int>> edges = {
      {2999, 0}, {3000, 5}, {3029, 5}, {3030, 0}, {3031, 5}, {3037, 5}, {3038, 7}, {3039, 5},
      {3062, 5}, {3063, 0}, {3064, 5}, {5012, 5}, {5013, 0}, {5014, 0}, {6002, 5}, {2002, 9},
      {2003, 5}, {2009, 0}, {2016, 5}, {2017, 0}, {2, 2},    {3, 3},    {4, 6},    {7, 0},
      {3001, 5}, {1, 0},    {0, 0},    {-4, 0},
  };
  for (const auto& [code, expected] : edges) EXPECT_EQ(classOf(code), expected) << code;
}

TEST(ClearStatus, RemovesEveryReasonOnceInOrder) {
  const std::string err = clearStatusLines();
  const std::vector<std::string> all = lines(err);
  // Must be an ASSERT: with fewer lines, begin() + 67 below would run past the end of the vector.
  // The 67 are the 65 ReasonInfo groups of TABLE plus the texts of code 8 and of unlisted codes.
  ASSERT_GE(all.size(), 67u);
  // The 67 texts first; the standard keywords after them (a test of their own).
  const std::vector<std::string> got(all.begin(), all.begin() + 67);
  // These four come first and out of numeric order: the deleted job, code 8, then 3000 and 4000.
  std::vector<std::string> expected = {"STATE: -打印任务已删除", "STATE: -通讯错误", "STATE: -3000SettingsUndefined",
                                       "STATE: -4000FlashError"};
  std::set<std::string> seen;
  // Appends the ReasonInfo texts whose first code lies in the given range, in the order of TABLE.
  // A group such as 3070, 3071, 3072 therefore counts once. 4000 is skipped because it already
  // stands among the first four.
  auto addReasons = [&](int first, int last) {
    for (const Group& group : TABLE) {
      int code = group.codes.front();
      if (group.lines != ReasonInfo || code < first || code > last || code == 4000) continue;
      expected.push_back(std::string("STATE: -") + group.text);
    }
  };
  addReasons(3004, 5014);
  // The unknown-error text is removed between the 5014 text and the fingerprint messages, hence
  // the two separate calls.
  expected.push_back("STATE: -VORN未知错误");
  addReasons(6000, 6245);
  EXPECT_EQ(got, expected);
  // Runs over the whole output, keywords included, so a reason listed in both parts would be
  // caught as well.
  for (const std::string& line : all) EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  EXPECT_EQ(err.find("INFO"), std::string::npos);
}

TEST(ClearStatus, RemovesTheStandardKeywordsAfterTheTexts) {
  const std::vector<std::string> all = lines(clearStatusLines());
  ASSERT_GE(all.size(), 67u);
  // The set drops duplicates; comparing its size with the number of lines after the texts reveals
  // a keyword that was removed twice.
  const std::set<std::string> keywords(all.begin() + 67, all.end());
  EXPECT_EQ(keywords.size(), all.size() - 67) << "a keyword removed twice";
  // Compared as sets, so the order of the keywords is left open, unlike that of the texts. A
  // keyword added to the program needs its row here.
  const std::set<std::string> expected = {
      "STATE: -other-error",          "STATE: -other-warning",
      "STATE: -door-open-error",      "STATE: -media-needed-error",
      "STATE: -media-jam-error",      "STATE: -media-empty-error",
      "STATE: -toner-low-warning",    "STATE: -toner-empty-error",
      "STATE: -marker-supply-low-warning", "STATE: -marker-supply-empty-warning",
      "STATE: -marker-supply-empty-error", "STATE: -input-tray-missing-warning",
      "STATE: -offline-report",
  };
  EXPECT_EQ(keywords, expected);
}

// Every reason any code can add, text or keyword, is one that ClearStatus
// removes: nothing stays on the queue after the job.
TEST_F(StatusFiles, ClearStatusRemovesEveryReasonAnyCodeAdds) {
  const std::vector<std::string> cleared = lines(clearStatusLines());
  const std::set<std::string> removed(cleared.begin(), cleared.end());
  std::set<std::string> added;
  for (const Case& c : allCases()) {
    for (const std::string& line : lines(reportOf(job_, c.code, c.lockFlag)))
      if (line.rfind("STATE: +", 0) == 0) added.insert(line);
  }
  // The cases add 67 different texts, so a larger count proves that keywords were collected too
  // and the loop below does not pass for lack of them.
  EXPECT_GT(added.size(), 67u);
  // "STATE: +" is eight characters long; what follows is the reason itself, which must turn up
  // with a minus sign.
  for (const std::string& line : added) EXPECT_EQ(removed.count("STATE: -" + line.substr(8)), 1u) << line;
}

// The keyword line follows a condition's own lines; fingerprint messages,
// the deleted job and the status texts have none.
TEST_F(StatusFiles, StandardKeywordFollowsEachKindOfCondition) {
  struct KeywordCase {
    int code;
    const char* err;
  };
  // The expected output is complete and written out by hand, so a keyword assigned to the wrong
  // condition shows here. Even a real condition may go without one, as 3038 and the warning 2009
  // do.
  const KeywordCase cases[] = {
      {3019, "STATE: +打印机卡纸\nINFO: 打印机卡纸\nSTATE: +media-jam-error\n"},
      {3084, "STATE: +纸盒2搓纸失败\nINFO: 纸盒2搓纸失败\nSTATE: +media-jam-error\n"},
      {3078, "STATE: +无纸\nINFO: 无纸\nSTATE: +media-empty-error\n"},
      {3081, "STATE: +纸盒2无纸\nINFO: 纸盒2无纸\nSTATE: +media-empty-error\n"},
      {3004, "STATE: +前盖打开\nINFO: 前盖打开\nSTATE: +door-open-error\n"},
      {3030, "STATE: +黑色墨粉少\nINFO: 黑色墨粉少\nSTATE: +toner-low-warning\n"},
      {2006, "WARNING:黑色墨粉不足\nSTATE: +toner-low-warning\n"},
      {2010, "WARNING:无黑色硒鼓\nSTATE: +toner-empty-error\n"},
      {2014, "WARNING:纸盒2未到位\nSTATE: +input-tray-missing-warning\n"},
      {7777, "STATE: +VORN未知错误\nSTATE: +other-error\n"},
      {8, "INFO: 通讯错误\nSTATE: +通讯错误\nSTATE: +offline-report\n"},
      {6002, "STATE: +请输入指纹\nINFO: 请输入指纹\n"},
      {6244, "STATE: +请离开手指\nINFO: 请离开手指\n"},
      {4, "STATE: +打印任务已删除\nINFO: 打印任务已删除\n"},
      {3038, "STATE: +内存不足请等待\nINFO: 内存不足请等待\n"},
      {2009, "WARNING:省电模式\n"},
      {0, "INFO:打印机就绪\n"},
      {2001, ""},
  };
  for (const KeywordCase& c : cases) EXPECT_EQ(reportOf(job_, c.code), c.err) << "code " << c.code;
}

// Each text of a "STATE: +" or "WARNING:" line has its row in the keyword
// table, the fingerprint messages aside: a text missing there (a typo in
// either table) would never get its keyword. Status texts have no row.
TEST(StatusTexts, KeywordTableHasARowForEachConditionTextButTheFingerprintMessages) {
  for (const Group& group : TABLE) {
    // The group's first code stands for the whole group.
    const bool fingerprint = group.codes.front() >= 6000 && group.codes.front() <= 6245;
    const bool row = group.lines != Info && !fingerprint;
    // Checked in both directions: a missing row fails, and so does a row for an INFO text or a
    // fingerprint message. Having a row is not the same as having a keyword: 3038 needs a row
    // although its report ends without a keyword line.
    EXPECT_EQ(printerReasonOf(group.text) != nullptr, row) << group.text;
  }
  for (const char* text : {"通讯错误", "VORN未知错误"}) EXPECT_NE(printerReasonOf(text), nullptr) << text;
}

TEST_F(StatusFiles, RewriteDropsOldJobsReplacesInPlaceAndKeepsOthers) {
  writeText(PrinterStateFilePth,
            "110->q->OK\n111->q->Printer Jam\n120->q->OK\n12->q->OK\n1200->q->OK\n\n-\n115->q->Ready\n");
  // Job 120 keeps the lines from 111 upwards, since 120 - 9 = 111, so 111 and 115 stay while 110
  // and 12 go. Its own line is replaced where it stood, between 111 and 1200, and not moved to the
  // end.
  ASSERT_EQ(writeFile(PrinterStateFilePth.c_str(), "120", "q", "Pick Paper Error"), 0);
  // 110 and 12 are more than nine below 120; the short lines go; 1200 is another job.
  EXPECT_EQ(readText(PrinterStateFilePth), "111->q->Printer Jam\n120->q->Pick Paper Error\n1200->q->OK\n115->q->Ready\n");
}

TEST_F(StatusFiles, JobIdInsidePrinterNameOrLongerIdIsNotTheJobsLine) {
  writeText(PrinterStateFilePth, "3010->Queue301->OK\n1301->q301->OK\n");
  // Neither line belongs to job 301, though the digits occur in both ids and in the names. With no
  // line of its own to replace, the job gets a new one at the end.
  ASSERT_EQ(writeFile(PrinterStateFilePth.c_str(), "301", "Queue301", "Ready"), 0);
  EXPECT_EQ(readText(PrinterStateFilePth), "3010->Queue301->OK\n1301->q301->OK\n301->Queue301->Ready\n");

  char line[200];
  ASSERT_EQ(readFile(PrinterStateFilePth.c_str(), "301", line, sizeof line), 1);
  EXPECT_STREQ(line, "301->Queue301->Ready\n");
  // 30 is the beginning of both 301 and 3010, but an id must match as a whole. A failed search
  // also empties the buffer that still held the line of the read before.
  ASSERT_EQ(readFile(PrinterStateFilePth.c_str(), "30", line, sizeof line), -1);
  EXPECT_STREQ(line, "");
}

TEST_F(StatusFiles, JobOneDoesNotTakeTheLinesOfJobsTwelveAndTwentyOne) {
  writeText(PrinterStateFilePth, "12->q->OK\n21->q->OK\n");
  // Both 12 and 21 contain a 1, so matching part of an id would overwrite one of them. Their ids
  // are higher than 1, so the age rule does not drop them either.
  ASSERT_EQ(writeFile(PrinterStateFilePth.c_str(), "1", "q", "Ready"), 0);
  EXPECT_EQ(readText(PrinterStateFilePth), "12->q->OK\n21->q->OK\n1->q->Ready\n");
}

TEST_F(StatusFiles, MissingFilesAreCreatedEmptyWithMode0644) {
  EXPECT_EQ(reportOf(job_, 3019), "STATE: +打印机卡纸\nINFO: 打印机卡纸\nSTATE: +media-jam-error\n");
  for (const std::string& path : {PrinterStateFilePth, DuplexFlagInfoFilePth}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask 07777 takes in the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
  }
  char line[200];
  EXPECT_EQ(readFile(PrinterStateFilePth.c_str(), "4711", line, sizeof line), 1);
  EXPECT_STREQ(line, "4711->KR730DN->Pick Paper Error\n");
}

TEST_F(StatusFiles, ReadFileOfOtherJobsOnlyGivesEmptyText) {
  writeText(PrinterStateFilePth, "4710->KR730DN->OK\n14711->KR730DN->OK\n");
  // Filled beforehand, so the empty string afterwards shows that readFile cleared the buffer even
  // though it returned -1. Id 14711 ends in 4711 and must not match.
  char line[200] = "stale";
  EXPECT_EQ(readFile(PrinterStateFilePth.c_str(), "4711", line, sizeof line), -1);
  EXPECT_STREQ(line, "");
}

TEST_F(StatusFiles, SymbolicLinkIsNotFollowedAndNothingIsWrittenThrough) {
  const std::string target = dir_.file("elsewhere");
  writeText(target, "untouched\n");
  ASSERT_EQ(symlink(target.c_str(), PrinterStateFilePth.c_str()), 0);
  std::string err;
  {
    // The inner scope gives standard error back before the checks that follow, so their failure
    // messages are not swallowed by the capture.
    CapturedFd captured(2);
    EXPECT_EQ(writeFile(PrinterStateFilePth.c_str(), "4711", "KR730DN", "OK"), -1);
    err = captured.text();
  }
  EXPECT_EQ(readText(target), "untouched\n");
  EXPECT_NE(err.find("DEBUG:[VORN-KR730DN][sendstage]writefile == NULL\n"), std::string::npos);
  EXPECT_EQ(lines(err).size(), 9u);  // eight failed attempts and the final line
}

TEST_F(StatusFiles, ControlCharactersInFieldsCannotForgeALine) {
  ASSERT_EQ(writeFile(PrinterStateFilePth.c_str(), "4711", "q\n4712->q", "OK"), 0);
  // The line break comes out as a backslash and an n. Left as it was, it would have started a
  // second line that reads as an entry of job 4712.
  EXPECT_EQ(readText(PrinterStateFilePth), "4711->q\\n4712->q->OK\n");
}

// Eight processes rewrite the same file at once; every job's line must survive, once.
TEST_F(StatusFiles, ConcurrentRewritesLoseAndDoubleNoLine) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The ids 5000 to 5007 lie within nine of each other, so no process drops another's line as
      // that of an old job. More than ten processes would break this.
      const std::string job = std::to_string(5000 + p);
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        const std::string text = "round" + std::to_string(round);
        if (writeFile(PrinterStateFilePth.c_str(), job.c_str(), "shared", text.c_str()) != 0) ++failures;
      }
      // The child leaves by _exit so that no destructor runs: ScratchDir's would delete the
      // directory the other processes still write to. Its failures reach the parent through the
      // exit status, as an assertion in the child would not count there.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<std::string> got;
  for (const std::string& line : lines(readText(PrinterStateFilePth))) got.insert(line);
  // A multiset keeps duplicates, so a line written twice fails the comparison just as a lost one
  // does. What must remain is the last round of each job, 199.
  std::multiset<std::string> expected;
  for (int p = 0; p < kProcesses; ++p)
    expected.insert(std::to_string(5000 + p) + "->shared->round" + std::to_string(kRounds - 1));
  EXPECT_EQ(got, expected);
}

}  // namespace
