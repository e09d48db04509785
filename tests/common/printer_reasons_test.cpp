// The table from sendstage's condition texts to standard printer-state-reasons
// keywords.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "printer_reasons.h"

namespace {

// Gives a null keyword a printable form, so two missing keywords compare equal and a failure
// message shows "(none)".
const char* orNone(const char* keyword) { return keyword != nullptr ? keyword : "(none)"; }

}  // namespace

TEST(PrinterReasons, KeywordOfEachKindOfCondition) {
  struct Case {
    const char* text;
    const char* keyword;  // nullptr: no keyword
    bool endedByNormalReply;
  };
  // Similar texts part ways here: low black toner gives a toner keyword, low red toner a
  // marker-supply one, and a worn drum marker-supply-empty-error. The last three texts have a row
  // in the table whose keyword is null, which differs from having no row at all.
  const Case cases[] = {
      {"打印机卡纸", "media-jam-error", true},
      {"纸盒2搓纸失败", "media-jam-error", true},
      {"打印机内有纸", "media-jam-error", true},
      {"无纸", "media-empty-error", true},
      {"纸盒3无纸", "media-empty-error", true},
      {"前盖打开", "door-open-error", true},
      {"后盖打开", "door-open-error", true},
      {"纸张尺寸不符", "media-needed-error", true},
      {"黑色墨粉少", "toner-low-warning", false},
      {"黑色墨粉不足", "toner-low-warning", false},
      {"无黑色硒鼓", "toner-empty-error", false},
      {"红色墨粉少", "marker-supply-low-warning", false},
      {"硒鼓已到使用寿命", "marker-supply-empty-error", false},
      {"纸盒1未到位", "input-tray-missing-warning", false},
      {"通讯错误", "offline-report", true},
      {"VORN未知错误", "other-error", true},
      {"机器过热", "other-error", true},
      // Texts that are no condition of the printer.
      {"打印任务已删除", nullptr, false},
      {"内存不足请等待", nullptr, false},
      {"省电模式", nullptr, false},
  };
  for (const Case& c : cases) {
    const PrinterReason* row = printerReasonOf(c.text);
    // The row is dereferenced below, so a missing one must end the test here.
    ASSERT_NE(row, nullptr) << c.text;
    EXPECT_STREQ(orNone(row->keyword), orNone(c.keyword)) << c.text;
    EXPECT_STREQ(orNone(standardReasonOf(c.text)), orNone(c.keyword)) << c.text;
    EXPECT_EQ(row->endedByNormalReply, c.endedByNormalReply) << c.text;
  }
}

TEST(PrinterReasons, TextsOutsideTheTableHaveNoRow) {
  // Lookup is by the exact text: a trailing space is enough to miss, and a keyword is not accepted
  // in place of a condition text.
  for (const char* text : {"请输入指纹", "请离开手指", "打印机就绪", "", "打印机卡纸 ", "media-jam-error"}) {
    EXPECT_EQ(printerReasonOf(text), nullptr) << text;
    EXPECT_EQ(standardReasonOf(text), nullptr) << text;
  }
}

// Every keyword is a lower-case IPP keyword with one of the three severity
// suffixes, listed once; nothing else counts as one.
TEST(PrinterReasons, KeywordsAreListedOnceWithTheirSeverity) {
  const std::vector<const char*> keywords = standardReasonKeywords();
  std::set<std::string> seen;
  for (const char* keyword : keywords) {
    const std::string text = keyword;
    // insert reports false in second when the keyword was already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(seen.insert(text).second) << "twice: " << text;
    EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << text;
    // Each suffix must sit at the very end: "media-jam-error" has 15 characters and "-error"
    // starts at 9, which is 15 - 6. The length test comes first because rfind gives npos when
    // nothing is found, and for a text of 7 characters size() - 8 wraps round to that same value.
    const bool suffixed = text.size() > 7 && (text.rfind("-error") == text.size() - 6 ||
                                              text.rfind("-warning") == text.size() - 8 ||
                                              text.rfind("-report") == text.size() - 7);
    EXPECT_TRUE(suffixed) << text;
    EXPECT_TRUE(isStandardReasonKeyword(text)) << text;
  }
  for (const char* expected : {"media-jam-error", "media-empty-error", "door-open-error", "toner-low-warning",
                               "toner-empty-error", "input-tray-missing-warning", "offline-report", "other-error"}) {
    EXPECT_EQ(seen.count(expected), 1u) << expected;
  }
  // Near misses: a keyword without its severity, a condition text, the empty text, and a valid
  // keyword with a space after it.
  for (const char* notOne : {"media-jam", "打印机卡纸", "", "none", "media-jam-error "}) {
    EXPECT_FALSE(isStandardReasonKeyword(notOne)) << notOne;
  }
}
