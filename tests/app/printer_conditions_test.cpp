// The table from sendstage's status texts to IPP printer-state-reasons, and
// the set of conditions that hold.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer_conditions.h"
#include "status_report.h"

namespace {

// These helpers go through parseStatusLine(), so the conditions under test receive what a line of
// sendstage's output would give them, not hand-made StatusLine values.
StatusLine add(const std::string& text) { return parseStatusLine("STATE: +" + text); }
StatusLine drop(const std::string& text) { return parseStatusLine("STATE: -" + text); }
StatusLine info(const std::string& text) { return parseStatusLine("INFO:" + text); }
StatusLine warning(const std::string& text) { return parseStatusLine("WARNING:" + text); }

// The reason texts sendstage's ClearStatus removes: every text its table can
// add (the standard keywords it removes after them left aside).
std::vector<std::string> sendstageReasonTexts() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // ClearStatus() reports on stderr. Running it in a child confines the redirection to that
  // process, and the test's own stderr stays as it was.
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDERR_FILENO);
    ClearStatus();
    // _exit() skips the exit handlers and the flushing of stdio buffers copied by fork(), so
    // pending test output is not printed twice.
    _exit(0);
  }
  // The parent must close its copy of the write end, or read() would never see the end of the
  // pipe.
  close(fds[1]);
  std::string all;
  char area[4096];
  ssize_t n;
  while ((n = read(fds[0], area, sizeof area)) > 0) all.append(area, static_cast<std::size_t>(n));
  close(fds[0]);
  // The child is reaped only after the pipe has been drained; waiting first could hang if the
  // child blocked on a full pipe.
  waitpid(child, nullptr, 0);
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    const StatusLine line = parseStatusLine(all.substr(start, end - start));
    // Keywords are filtered out here so that the result counts only the table's own texts.
    if (line.kind == StatusLine::Kind::StateRemove && !isStandardReasonKeyword(line.text))
      texts.push_back(line.text);
  }
  return texts;
}

}  // namespace

TEST(StatusLine, PrefixesAsCupsdReadsThem) {
  struct Case {
    const char* line;
    StatusLine::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"STATE: +打印机卡纸", StatusLine::Kind::StateAdd, "打印机卡纸"},
      {"STATE: -打印机卡纸", StatusLine::Kind::StateRemove, "打印机卡纸"},
      {"INFO: 打印机卡纸", StatusLine::Kind::Info, "打印机卡纸"},
      {"INFO:打印机就绪", StatusLine::Kind::Info, "打印机就绪"},
      {"WARNING:黑色墨粉不足", StatusLine::Kind::Warning, "黑色墨粉不足"},
      {"ERROR: The printer is gone", StatusLine::Kind::Error, "The printer is gone"},
      {"DEBUG:[VORN-KR730DN][sendstage]x", StatusLine::Kind::Debug, "[VORN-KR730DN][sendstage]x"},
      {"[VORN-KR730DN][ripstage]plain", StatusLine::Kind::Other, "[VORN-KR730DN][ripstage]plain"},
  };
  for (const Case& c : cases) {
    // A blank after the colon is not part of the text, so "INFO: x" and "INFO:x" give the same
    // result. A line without a known prefix keeps its whole text as Other.
    const StatusLine line = parseStatusLine(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.text, c.text) << c.line;
  }
}

TEST(StatusLine, SplitsBytesIntoLinesWhateverTheirPieces) {
  LineSplitter lines;
  // The 16 bytes are 6 for the first line, 1 for the newline and 9 for the start of the second,
  // which next() holds back until its newline arrives.
  lines.feed("INFO:a\nSTATE: +b", 16);
  std::string line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "INFO:a");
  EXPECT_FALSE(lines.next(line));
  // This completes the held line; the carriage return before the newline is dropped with it.
  lines.feed("\r\nrest", 6);
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "STATE: +b");
  // rest() hands out the last, unterminated piece, which next() would keep waiting on.
  ASSERT_TRUE(lines.rest(line));
  EXPECT_EQ(line, "rest");
}

TEST(ConditionTable, StandardReasonOfEachKindOfCondition) {
  struct Case {
    const char* text;
    pappl_preason_t reason;
  };
  // Black toner has the toner reasons, while red toner and the drum's life map to the marker
  // supply reasons. The last two texts are known to the table but set no reason.
  const Case cases[] = {
      {"打印机卡纸", PAPPL_PREASON_MEDIA_JAM},      {"取纸卡纸", PAPPL_PREASON_MEDIA_JAM},
      {"纸盒2搓纸失败", PAPPL_PREASON_MEDIA_JAM},   {"无纸", PAPPL_PREASON_MEDIA_EMPTY},
      {"纸盒3无纸", PAPPL_PREASON_MEDIA_EMPTY},     {"前盖打开", PAPPL_PREASON_DOOR_OPEN},
      {"后盖打开", PAPPL_PREASON_DOOR_OPEN},        {"黑色墨粉少", PAPPL_PREASON_TONER_LOW},
      {"黑色墨粉不足", PAPPL_PREASON_TONER_LOW},    {"无黑色硒鼓", PAPPL_PREASON_TONER_EMPTY},
      {"红色墨粉少", PAPPL_PREASON_MARKER_SUPPLY_LOW}, {"硒鼓已到使用寿命", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
      {"纸盒1未到位", PAPPL_PREASON_INPUT_TRAY_MISSING}, {"通讯错误", PAPPL_PREASON_OFFLINE},
      {"VORN未知错误", PAPPL_PREASON_OTHER},        {"机器过热", PAPPL_PREASON_OTHER},
      {"打印任务已删除", PAPPL_PREASON_NONE},       {"省电模式", PAPPL_PREASON_NONE},
  };
  for (const Case& c : cases) {
    // A row must exist even where the reason is NONE. conditionReason() gives NONE for an unknown
    // text too, so only printerReasonOf() tells the two apart.
    ASSERT_NE(printerReasonOf(c.text), nullptr) << c.text;
    EXPECT_EQ(conditionReason(c.text), c.reason) << c.text;
  }
  EXPECT_EQ(printerReasonOf("请输入指纹"), nullptr);  // a fingerprint prompt: a message only
  EXPECT_EQ(conditionReason("请输入指纹"), PAPPL_PREASON_NONE);
}

// A keyword of the shared table that PAPPL's table here missed would never
// show on the printer.
TEST(ConditionTable, EveryKeywordOfTheTableHasAPapplReason) {
  for (const char* keyword : standardReasonKeywords()) {
    EXPECT_NE(reasonOfKeyword(keyword), PAPPL_PREASON_NONE) << keyword;
  }
  struct Case {
    const char* keyword;
    pappl_preason_t reason;
  };
  // A keyword gives the same reason with or without its severity suffix, as the two media-jam rows
  // show. A bare suffix, an empty keyword and one PAPPL has no reason for all give NONE.
  const Case cases[] = {
      {"media-jam-error", PAPPL_PREASON_MEDIA_JAM},   {"media-jam", PAPPL_PREASON_MEDIA_JAM},
      {"offline-report", PAPPL_PREASON_OFFLINE},      {"toner-low-warning", PAPPL_PREASON_TONER_LOW},
      {"media-empty-warning", PAPPL_PREASON_MEDIA_EMPTY}, {"-error", PAPPL_PREASON_NONE},
      {"fuser-over-temp-error", PAPPL_PREASON_NONE},  {"", PAPPL_PREASON_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(reasonOfKeyword(c.keyword), c.reason) << c.keyword;
}

TEST(ConditionTable, KnowsEveryReasonSendstageCanSetExceptTheFingerprintMessages) {
  const std::vector<std::string> texts = sendstageReasonTexts();
  // This has to be an ASSERT: with fewer than 21 texts, the unsigned subtraction in the loop below
  // would wrap around.
  ASSERT_EQ(texts.size(), 67u);
  int withoutRow = 0;
  for (const std::string& text : texts) {
    if (printerReasonOf(text) == nullptr) ++withoutRow;
  }
  // The 21 texts of codes 6000 to 6245 are fingerprint prompts and results.
  EXPECT_EQ(withoutRow, 21);
  // The texts without a row must also be the last 21, at indexes 46 to 66, so a missing row
  // elsewhere cannot hide behind a correct count.
  for (std::size_t i = texts.size() - 21; i < texts.size(); ++i) {
    EXPECT_EQ(printerReasonOf(texts[i]), nullptr) << texts[i];
  }
}

TEST(PrinterConditions, AJamHoldsUntilItsReasonIsRemoved) {
  PrinterConditions conditions;
  // apply() returns whether the combined reasons changed, not whether the line was understood.
  EXPECT_TRUE(conditions.apply(add("打印机卡纸")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_MEDIA_JAM);
  EXPECT_FALSE(conditions.apply(info("打印机卡纸")));  // the status line that follows it
  EXPECT_TRUE(conditions.apply(drop("打印机卡纸")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_NONE);
}

TEST(PrinterConditions, TwoJamsMakeOneReasonThatGoesWithTheLastOfThem) {
  PrinterConditions conditions;
  conditions.apply(add("打印机卡纸"));
  // Both texts map to MEDIA_JAM, so the second changes no reason, though it is remembered on its
  // own. Removing the first therefore leaves the jam standing, and only the second removal returns
  // true.
  EXPECT_FALSE(conditions.apply(add("出纸卡纸")));
  EXPECT_FALSE(conditions.apply(drop("打印机卡纸")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_MEDIA_JAM);
  EXPECT_TRUE(conditions.apply(drop("出纸卡纸")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_NONE);
}

TEST(PrinterConditions, ANormalReplyEndsTheErrorsButNotTheSupplyWarnings) {
  for (const char* normal : {"打印中…………", "打印机就绪", "锁定打印"}) {
    PrinterConditions conditions;
    conditions.apply(add("打印机卡纸"));
    conditions.apply(add("前盖打开"));
    // Toner arrives both as a WARNING line and as an added state; the normal reply must leave
    // TONER_LOW set while the jam and the open cover go.
    conditions.apply(warning("黑色墨粉不足"));
    conditions.apply(add("黑色墨粉少"));
    EXPECT_TRUE(conditions.apply(info(normal))) << normal;
    EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_TONER_LOW) << normal;
  }
}

TEST(PrinterConditions, OtherInfoLinesAndUnknownTextsChangeNothing) {
  PrinterConditions conditions;
  conditions.apply(add("无纸"));
  // Only particular Info texts count as a normal reply; this one, about warming up, does not end
  // the paper condition.
  EXPECT_FALSE(conditions.apply(info("打印预热中")));
  EXPECT_FALSE(conditions.apply(add("no such text")));
  // The text is that of a normal reply, but on a DEBUG line it ends nothing: the kind of line
  // counts as well.
  EXPECT_FALSE(conditions.apply(parseStatusLine("DEBUG:打印中…………")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_MEDIA_EMPTY);
}

// sendstage writes the standard keyword after the text; the conditions are
// kept by their texts, so the keyword lines neither add nor end one.
TEST(PrinterConditions, SendstagesKeywordLinesChangeNothing) {
  PrinterConditions conditions;
  EXPECT_FALSE(conditions.apply(add("media-jam-error")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_NONE);
  conditions.apply(add("打印机卡纸"));
  EXPECT_FALSE(conditions.apply(add("media-jam-error")));
  // The jam is held under its Chinese text, so removing the keyword does not touch it.
  EXPECT_FALSE(conditions.apply(drop("media-jam-error")));
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_MEDIA_JAM);
}

TEST(PrinterConditions, ClearForgetsEverything) {
  PrinterConditions conditions;
  // Like apply(), clear() reports a change, so it returns false when nothing was held.
  EXPECT_FALSE(conditions.clear());
  conditions.apply(add("通讯错误"));
  // Conditions from WARNING lines are cleared along with those from STATE lines.
  conditions.apply(warning("纸盒1未到位"));
  EXPECT_TRUE(conditions.clear());
  EXPECT_EQ(conditions.reasons(), PAPPL_PREASON_NONE);
}

TEST(PrinterConditions, ManagedReasonsAreExactlyThoseOfTheTable) {
  const pappl_preason_t managed = managedReasons();
  for (pappl_preason_t reason :
       {PAPPL_PREASON_MEDIA_JAM, PAPPL_PREASON_MEDIA_EMPTY, PAPPL_PREASON_DOOR_OPEN, PAPPL_PREASON_TONER_LOW,
        PAPPL_PREASON_TONER_EMPTY, PAPPL_PREASON_MARKER_SUPPLY_LOW, PAPPL_PREASON_MARKER_SUPPLY_EMPTY,
        PAPPL_PREASON_OFFLINE, PAPPL_PREASON_OTHER}) {
    // The reasons are bit flags, so a nonzero AND means that the mask contains this one.
    EXPECT_NE(managed & reason, 0u) << reason;
  }
  // No table row yields this reason, so it must stay outside the mask.
  EXPECT_EQ(managed & PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED, 0u);
}
