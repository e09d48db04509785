// The watermark file: which one a job uses, and what loading accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codestage_test_support.h"
#include "job_options.h"
#include "page_conversion.h"
#include "page_image.h"
#include "watermark.h"

namespace {

// Checks the watermark from the choice of its file to the dots on the printed sheet. The table
// cases map page size, media flag and resolution to a file name, and another test holds those
// names against the list of built images. The loader tests write small BMP files into a temporary
// install and read them back through loadbmpWaterMark, where a return of 1 means loaded. The last
// part joins the steps: a generated image is loaded into a job, laid over a white page by
// screenPageFile and compared as printed.
struct Choice {
  const char* pageSize;
  int mediaFlag;
  int resolution;
  const char* file;
};

class WatermarkChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(WatermarkChoice, FileOfTheTable) {
  const Choice c = GetParam();
  EXPECT_EQ(watermarkFileName(c.pageSize, c.mediaFlag, c.resolution), c.file);
}

// Resolution 1 picks the 1200 names, and 2, 3 and 5 the plain ones. Flag 0 leads to the B5 file
// for size B5, while 32K with flag 0 still gets the A5 file. B5 with flag 1, a lower-case a4 and
// an empty size all end at A4.
INSTANTIATE_TEST_SUITE_P(
    Table, WatermarkChoice,
    ::testing::Values(Choice{"B5", 0, 2, "WaterMark/WaterMarkdB5.bmp"}, Choice{"B5", 0, 1, "WaterMark/WaterMarkd1200B5.bmp"},
                      Choice{"B5", 1, 2, "WaterMark/WaterMarkdA4.bmp"}, Choice{"B5", 1, 1, "WaterMark/WaterMarkd1200A4.bmp"},
                      Choice{"A4", 1, 5, "WaterMark/WaterMarkdA4.bmp"}, Choice{"LTR", 1, 2, "WaterMark/WaterMarkdLTR.bmp"},
                      Choice{"LTR", 1, 1, "WaterMark/WaterMarkd1200LTR.bmp"}, Choice{"A5", 1, 2, "WaterMark/WaterMarkdA5.bmp"},
                      Choice{"B6", 1, 3, "WaterMark/WaterMarkdA5.bmp"}, Choice{"32K", 0, 1, "WaterMark/WaterMarkd1200A5.bmp"},
                      Choice{"A6", 1, 2, "WaterMark/WaterMarkdA6.bmp"}, Choice{"Letter", 1, 2, "WaterMark/WaterMarkdLTR.bmp"},
                      Choice{"Letter", 1, 1, "WaterMark/WaterMarkd1200LTR.bmp"},
                      Choice{"a4", 1, 2, "WaterMark/WaterMarkdA4.bmp"}, Choice{"", 1, 1, "WaterMark/WaterMarkd1200A4.bmp"}),
    [](const auto& info) {
      const Choice& c = info.param;
      // Test names must be non-empty, unique and free of punctuation, hence the word none for the
      // empty size. A typical result is B5_flag0_res2.
      return std::string(*c.pageSize ? c.pageSize : "none") + "_flag" + std::to_string(c.mediaFlag) + "_res" +
             std::to_string(c.resolution);
    });

// The position matters: media=B5 counts at the very start of the text, and the same words after
// another option do not.
TEST(WatermarkChoice, MediaFlagOnlyForOptionTextStartingWithMediaB5) {
  EXPECT_EQ(mediaFlagOf("media=B5"), 0);
  EXPECT_EQ(mediaFlagOf("media=B5 sides=one-sided"), 0);
  EXPECT_NE(mediaFlagOf("sides=one-sided media=B5"), 0);
  EXPECT_NE(mediaFlagOf("media=A4"), 0);
  EXPECT_NE(mediaFlagOf(""), 0);
  EXPECT_NE(mediaFlagOf(nullptr), 0);
}

TEST(WatermarkChoice, NoneSwitchesItOffAnyOtherChoiceOn) {
  CodestageJob job("42");
  applyChoice(job, "WatermarkOptions", "None");
  EXPECT_EQ(job.waterMark, 0);
  applyChoice(job, "WatermarkOptions", "Confidential");
  EXPECT_EQ(job.waterMark, 1);
}

TEST(WatermarkChoice, EveryTableFileIsAmongTheBuiltNames) {
  std::vector<std::string> names;
  // The list ends with a null pointer. Its ten names are five sizes (A4, B5, LTR, A5, A6), each in
  // a plain and a 1200 form.
  for (const char* const* n = watermarkFileNames(); *n; ++n) names.push_back(*n);
  EXPECT_EQ(names.size(), 10u);
  for (const char* size : {"A4", "B5", "LTR", "Letter", "A5", "B6", "32K", "A6", "other"})
    for (int flag : {0, 1})
      for (int res : {1, 2}) {
        std::string name = watermarkFileName(size, flag, res);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      }
}

// Builds the 54 header bytes with little-endian width at 18 and height at 22, and 1 bit per pixel
// at 28. The remaining fields stay 0, including the data offset at 10, so the tests using it rely
// on rows starting at 54 whatever that field says.
std::string bmpHeader(std::uint32_t width, std::uint32_t height) {
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    h[18 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
    h[22 + i] = static_cast<char>((height >> (8 * i)) & 0xFF);
  }
  h[28] = 1;
  return h;
}

TEST(LoadWatermark, RowsFromOffset54) {
  cstest::TempInstall install;
  CodestageJob job("42");
  const std::string path = install.dir() + "WaterMark/WaterMarkdA4.bmp";
  // A width of 12 takes (12 + 7) / 8 = 2 bytes a row, so two rows are exactly these 4 bytes. Rows
  // are not padded to a multiple of four as in an ordinary BMP, and they arrive in file order.
  cstest::writeFile(path, bmpHeader(12, 2) + std::string("\x80\x01\x02\x03", 4));
  int w = 0, h = 0;
  EXPECT_EQ(loadbmpWaterMark(path, &w, &h, &job.BMPbuffer), 1);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(job.BMPbuffer, (std::vector<unsigned char>{0x80, 0x01, 0x02, 0x03}));
}

TEST(LoadWatermark, RefusedFiles) {
  cstest::TempInstall install;
  const std::string path = install.dir() + "WaterMark/WaterMarkdA4.bmp";
  struct Bad {
    const char* what;
    std::string content;
  };
  // The third case is one byte short: 16 x 10 pixels need 2 * 10 = 20 bytes and 19 follow the
  // header. The fourth has sizes that turn negative as int and overflow when multiplied in 32
  // bits.
  for (const Bad& bad : {Bad{"width 0", bmpHeader(0, 10) + std::string(100, '\0')},
                         Bad{"height 0", bmpHeader(10, 0) + std::string(100, '\0')},
                         Bad{"rows beyond the file", bmpHeader(16, 10) + std::string(19, '\0')},
                         Bad{"huge size", bmpHeader(0xFFFFFFFFu, 0xFFFFFFFFu) + std::string(64, '\0')},
                         Bad{"no header", std::string(20, '\0')}}) {
    // A new job for each case, so that an empty buffer afterwards is the result of this refusal
    // alone.
    CodestageJob job("42");
    cstest::writeFile(path, bad.content);
    int w = 0, h = 0;
    EXPECT_NE(loadbmpWaterMark(path, &w, &h, &job.BMPbuffer), 1) << bad.what;
    EXPECT_TRUE(job.BMPbuffer.empty()) << bad.what;
  }
  int w = 0, h = 0;
  std::vector<unsigned char> buffer;
  EXPECT_NE(loadbmpWaterMark(install.dir() + "WaterMark/missing.bmp", &w, &h, &buffer), 1);
}

TEST(LoadWatermark, BuiltImagesHaveTheFileLayout) {
  // The images the build makes: header fields and rows from offset 54.
  for (const char* const* n = watermarkFileNames(); *n; ++n) {
    const std::string path = std::string(CODESTAGE_BUILD_DIR) + "/" + *n;
    // The first image not found skips the whole test, not just that file.
    if (!cstest::exists(path)) GTEST_SKIP() << "watermark images not built";
    CodestageJob job("42");
    int w = 0, h = 0;
    ASSERT_EQ(loadbmpWaterMark(path, &w, &h, &job.BMPbuffer), 1) << path;
    const std::string bytes = cstest::readAll(path);
    EXPECT_EQ(bytes.size(), 54 + static_cast<std::size_t>((w + 7) / 8) * h) << path;
    EXPECT_EQ(bytes[28], 1) << "1 bit per pixel";
    const bool big = std::string(*n).find("1200") != std::string::npos;
    EXPECT_GT(w, big ? 4000 : 2000) << path;
    // A light mark: some black, far less than half.
    std::size_t black = 0;
    for (unsigned char v : job.BMPbuffer) black += static_cast<std::size_t>(__builtin_popcount(v));
    EXPECT_GT(black, 0u);
    // size() * 8 is the number of pixels, so the limit is a tenth of them: a buffer of 1000 bytes
    // has 8000 pixels and may hold fewer than 800 black ones.
    EXPECT_LT(black, job.BMPbuffer.size() * 8 / 10);
  }
}

// A watermark made by the driver's own generator from a 1-bit image reads as
// that image on the printed sheet: laid over a white page (anchored at the
// top left), screened into the page's mirrored rows, and looked at as the
// printer lays the rows down (each row from its last pixel to its first, as
// the simulator's PNG shows it).
TEST(WatermarkImage, PrintsAsTheImageItWasMadeFrom) {
  cstest::TempInstall install;
  CodestageJob job("42");
  // Dots that no mirroring within a group of eight leaves in place.
  printersim::Bitmap image;
  // 24 columns fill three whole bytes a row, so no padding bits enter the comparison of rows at
  // the end.
  image.width = 24;
  image.height = 3;
  image.rows = {0x80, 0x40, 0x01,   // columns 0, 9, 23
                0x70, 0x00, 0x00,   // columns 1, 2, 3
                0x00, 0x00, 0x08};  // column 20
  const std::string pbm = install.dir() + "mark.pbm", bmp = install.dir() + "WaterMark/WaterMarkdA4.bmp";
  ASSERT_TRUE(printersim::writePbm(pbm, image));
  ASSERT_EQ(std::system(("'" WATERMARK_GEN_BINARY "' '" + pbm + "' '" + bmp + "' 600").c_str()), 0);

  job.waterMark = 1;
  job.shrinkMode = 1;
  job.waterFile = loadbmpWaterMark(bmp, &job.waterWidth, &job.waterHeight, &job.BMPbuffer);
  ASSERT_EQ(job.waterFile, 1);
  const std::string page = install.workspace() + "42-printfile001.ppm";
  // The page is pure white, so the dots found after screening come from the watermark.
  cstest::writeFile(page, cstest::ppm(24, 3, std::vector<unsigned char>(24 * 3 * 3, 255)));
  // The starting size is a placeholder; screenPageFile has to give the bitmap the page's size for
  // the rows to match.
  MonoBitmap screened(1, 1);
  ASSERT_TRUE(screenPageFile(job, page, screened));

  printersim::Bitmap received;
  received.width = static_cast<unsigned long>(screened.width);
  received.height = static_cast<unsigned long>(screened.height);
  received.rows = screened.data;
  EXPECT_EQ(printersim::asPrinted(received).rows, image.rows);
}

// A Letter job (the PPD's name of the size) loads the Letter watermark.
TEST(WatermarkChoice, LetterJobLoadsTheLetterFile) {
  cstest::TempInstall install;
  CodestageJob job("42");
  job.pageSizeName = "Letter";
  chooseWatermark(job, "Watermark");
  // The path is the install directory plus the name from the table, so the size name Letter must
  // lead to the same LTR file as in the table cases.
  EXPECT_EQ(job.watermarkfile, install.dir() + "WaterMark/WaterMarkdLTR.bmp");
}

}  // namespace
