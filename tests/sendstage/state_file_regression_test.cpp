// State file rewrites on content that the fuzz target of the rewrite turned up.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "protocol_support.h"
#include "status_report.h"

namespace {

using protocol_test::ScratchDir;

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A last line without its line feed (a write cut short by a full disk or a
// crash) used to have the job's line glued to it, so the job's state was lost.
TEST(StateFileRegression, JobLineAfterLastLineWithoutLineFeedStartsALineOfItsOwn) {
  ScratchDir dir;
  const std::string path = dir.file("PrinterState_ravlen");
  put(path, "100->q->Ready\n101->q->Printer");
  ASSERT_EQ(writeFile(path.c_str(), "105", "q", "Ready"), 0);
  EXPECT_EQ(contentOf(path), "100->q->Ready\n101->q->Printer\n105->q->Ready\n");

  char line[200];
  ASSERT_EQ(readFile(path.c_str(), "105", line, sizeof line), 1);
  EXPECT_STREQ(line, "105->q->Ready\n");
}

TEST(StateFileRegression, JobLineAfterFirstPieceOfLongLineStartsALineOfItsOwn) {
  ScratchDir dir;
  const std::string path = dir.file("PrinterState_ravlen");
  // 199 characters make one piece; the rest of the line begins like the job's own line.
  const std::string longLine = "104->q->" + std::string(191, 'x') + "105->q->Old\n";
  put(path, longLine);
  ASSERT_EQ(writeFile(path.c_str(), "105", "q", "Ready"), 0);

  char line[200];
  ASSERT_EQ(readFile(path.c_str(), "105", line, sizeof line), 1);
  EXPECT_STREQ(line, "105->q->Ready\n");
  EXPECT_EQ(contentOf(path), "104->q->" + std::string(191, 'x') + "\n105->q->Ready\n");
}

}  // namespace

namespace {

// A line of the job longer than one piece (a long queue name whose control
// characters are written escaped) left the rest of itself behind on every
// rewrite, so the file grew by a line of debris each time.
TEST(StateFileRegression, RewritingALongLineOfTheJobLeavesNothingOfItBehind) {
  ScratchDir dir;
  const std::string path = dir.file("PrinterState_ravlen");
  put(path, "4->q->Ready\n");
  const std::string printer = "q" + std::string(60, '\x05') + ">u";
  ASSERT_EQ(writeFile(path.c_str(), "5", printer.c_str(), "Ready"), 0);
  const std::string once = contentOf(path);
  ASSERT_GT(once.size(), 12u + 200u);  // the job's line is longer than one piece

  ASSERT_EQ(writeFile(path.c_str(), "5", printer.c_str(), "Ready"), 0);
  EXPECT_EQ(contentOf(path), once);
  ASSERT_EQ(writeFile(path.c_str(), "5", "q", "Printer Jam"), 0);
  EXPECT_EQ(contentOf(path), "4->q->Ready\n5->q->Printer Jam\n");
}

}  // namespace
