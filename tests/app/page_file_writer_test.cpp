// The page files of raster jobs: byte for byte what Ghostscript's ppmraw
// device writes for the same pixels, so codestage cannot tell them apart.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "page_file_writer.h"

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file. Binary mode
// keeps the bytes as they are.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vorn-app-page-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

}  // namespace

TEST_F(PageFileTest, ABlankPageIsTheFileGhostscriptWrites) {
  // An empty PostScript page, rendered by Ghostscript as ripstage has it rendered.
  const std::string ps = dir_ + "/blank.ps";
  // The temporary stream is closed at the end of this statement, so the PostScript is on disk
  // before gs starts.
  std::ofstream(ps) << "%!PS\nshowpage\n";
  const std::string gsOut = dir_ + "/gs.ppm";
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -g123x45 -r72x72 -sOutputFile=" +
                              gsOut + " " + ps;
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string ours = dir_ + "/ours.ppm";
  PageFileWriter writer(ours, 123, 45);
  ASSERT_TRUE(writer.ok());
  // No row was written, so finish() has to supply all 45 rows as white.
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(readAll(ours), readAll(gsOut));
  // The size is the header plus 123 x 45 x 3 = 16605 bytes of samples.
  EXPECT_EQ(pageFileSize(123, 45), readAll(gsOut).size());
}

TEST_F(PageFileTest, RowsAreCutMadeUpAndTurnedIntoThreeSamples) {
  const std::string path = dir_ + "/page.ppm";
  PageFileWriter writer(path, 4, 3);
  const unsigned char gray[6] = {0, 64, 128, 255, 7, 7};  // wider than the page: cut
  const unsigned char black[2] = {255, 0};                 // narrower: made up with white
  writer.writeRow(gray, 6, LineKind::Gray);
  // The two kinds run in opposite directions: a Black 255 becomes 0, 0, 0, while a Gray 255 stays
  // 255, 255, 255.
  writer.writeRow(black, 2, LineKind::Black);
  ASSERT_TRUE(writer.finish());  // the third row: white
  const std::string file = readAll(path);
  const std::string header = pageFileHeader(4, 3);
  ASSERT_EQ(file.size(), pageFileSize(4, 3));
  const std::string pixels = file.substr(header.size());
  const unsigned char expected[] = {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255,
                                    0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  // The length is passed explicitly because the first sample is 0, which would end a C string at
  // once.
  EXPECT_EQ(pixels, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(PageFileTest, RowsBeyondThePageAreDropped) {
  const std::string path = dir_ + "/page.ppm";
  PageFileWriter writer(path, 2, 1);
  const unsigned char row[2] = {0, 0};
  // Four of the five rows are surplus; they must neither lengthen the file nor make finish() fail.
  for (int i = 0; i < 5; ++i) writer.writeRow(row, 2, LineKind::Gray);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(readAll(path).size(), pageFileSize(2, 1));
}

TEST_F(PageFileTest, APageFileIsNeverWrittenThroughALink) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "/link.ppm").c_str()), 0);
  PageFileWriter writer(dir_ + "/link.ppm", 2, 2);
  EXPECT_FALSE(writer.ok());
  EXPECT_FALSE(writer.finish());
  // The old content also shows that the refused open did not truncate the target.
  EXPECT_EQ(readAll(target), "keep");
}
