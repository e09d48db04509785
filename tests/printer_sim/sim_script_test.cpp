/*
 * Checks the script language that tells the simulated printer how to answer, and the reading of
 * reply codes. parseScript() turns text into a list of reply items per query plus the two global
 * rules, or fails with a message naming the line. ReplyPlan then hands those items out one query
 * at a time and falls back to the normal answer once a list is empty. queryOf() decides which
 * commands of the stream count as queries at all, and replyCode() gets the number out of an
 * answer, even a damaged one.
 */
#include "sim_script.h"

#include <gtest/gtest.h>

namespace printersim {
namespace {

using Kind = ReplyItem::Kind;

TEST(SimScript, ParsesEveryItemAndRule) {
  Script script;
  std::string error;
  ASSERT_TRUE(parseScript("# comment line\n"
                          "LockPrinter? 3019,ok,none,late:1500:0002,split:0004;,garbage,long,drop  # jam first\n"
                          "\n"
                          "Event=EndOfPage; 2001,late:10:ok,split:ok\n"
                          "LockPrinter? 6244\n"
                          "drop-after-bytes 40000\n"
                          "ppm 20\n",
                          script, error))
      << error;
  // A second line for the same query adds to its list instead of replacing it: eight items from
  // the first line and one from the later line make nine.
  const auto& lock = script.replies[static_cast<std::size_t>(Query::LockPrinter)];
  ASSERT_EQ(lock.size(), 9u);
  const std::vector<Kind> kinds = {Kind::Text, Kind::Normal, Kind::None, Kind::Late, Kind::Split,
                                   Kind::Garbage, Kind::Long, Kind::Drop, Kind::Text};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(lock[i].kind, kinds[i]) << i;
  EXPECT_EQ(lock[0].text, "3019");
  EXPECT_EQ(lock[3].delayMs, 1500);
  EXPECT_EQ(lock[3].text, "0002");
  // The semicolon is part of the reply text and is kept; only commas separate items.
  EXPECT_EQ(lock[4].text, "0004;");
  EXPECT_EQ(lock[8].text, "6244");
  const auto& page = script.replies[static_cast<std::size_t>(Query::EndOfPage)];
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[1].kind, Kind::Late);
  EXPECT_EQ(page[1].text, "");  // the normal answer
  EXPECT_EQ(page[2].kind, Kind::Split);
  EXPECT_EQ(page[2].text, "");
  EXPECT_EQ(script.dropAfterBytes, 40000u);
  EXPECT_EQ(script.ppm, 20);
}

TEST(SimScript, RejectsBadLinesWithTheirNumber) {
  // Lines count from 1. A blank after a comma splits the value in two, so "0002, 0003" fails as a
  // line with too many words rather than as a bad item. An empty item between commas, a late item
  // without a reply and a split item without text are refused too, and so is a byte count of 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Copies=1; 0002", "line 1: unknown query or rule 'Copies=1;'"},
      {"Status? 0002\nStatus?", "line 2: expected a name and one value"},
      {"Status? 0002, 0003", "line 1: expected a name and one value"},
      {"Status? 0002,,0003", "line 1: bad item ''"},
      {"Status? late:x:0002", "line 1: bad item 'late:x:0002'"},
      {"Status? late:100", "line 1: bad item 'late:100'"},
      {"Status? split:", "line 1: bad item 'split:'"},
      {"drop-after-bytes 0", "line 1: bad byte count"},
      {"ppm fast", "line 1: bad pages per minute"},
  };
  for (const auto& [text, message] : cases) {
    Script script;
    std::string error;
    EXPECT_FALSE(parseScript(text, script, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

TEST(SimScript, PlanHandsOutItemsInOrderThenTheNormalAnswer) {
  Script script;
  std::string error;
  ASSERT_TRUE(parseScript("Status? 3038,none\n", script, error));
  ReplyPlan plan(script);
  EXPECT_EQ(plan.next(Query::Status).text, "3038");
  // Each query keeps its own place in its own list, so asking for LockPrinter in between does not
  // use up the "none" waiting for Status.
  EXPECT_EQ(plan.next(Query::LockPrinter).kind, Kind::Normal);
  EXPECT_EQ(plan.next(Query::Status).kind, Kind::None);
  EXPECT_EQ(plan.next(Query::Status).kind, Kind::Normal);
}

TEST(SimScript, QueriesAreKnownByTheirExactText) {
  // The end of a page is an event by its form, yet it counts as a query because it gets an answer;
  // the end of a job does not. Case and the closing character have to match.
  EXPECT_EQ(queryOf("Event=EndOfPage;"), Query::EndOfPage);
  EXPECT_EQ(queryOf("CancelJob?"), Query::CancelJob);
  EXPECT_FALSE(queryOf("Event=EndOfJob;"));
  EXPECT_FALSE(queryOf("status?"));
}

TEST(SimScript, ReplyCodeReadsTheFirstFourCharacters) {
  // Leading blanks do not count towards the four characters: "  0002;" gives 2, while its raw
  // first four would give 0. Reading stops at the first character that is no digit, so "12;A"
  // gives 12, and "123456" is cut to 1234. Without any digits the result is 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0002", 2}, {"3019", 3019}, {"0004;", 4}, {"12;A", 12}, {"OK", 0}, {"123456", 1234},
      {"  0002;", 2}, {"4", 4}, {"", 0}, {garbageReply(), 0}, {longReply(), 2}};
  for (const auto& [reply, code] : cases) EXPECT_EQ(replyCode(reply), code) << reply;
  EXPECT_EQ(garbageReply().size(), 16u);
  EXPECT_EQ(garbageReply().find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(longReply().size(), 512u);
}

}  // namespace
}  // namespace printersim
