// The job options that change the raster: each resolution, a shrinking and an
// enlarging scale, and the watermark.
#include <filesystem>

#include "e2e_fixture.h"
#include "page_image.h"

namespace e2e {
namespace {

const std::string kLinearScreen = "GammaDarkness=darkness5";
constexpr double kTolerance = 0.12;

class OptionsTest : public DriverTest {
 protected:
  // Page 1 of the sample PDF with the given options.
  PrintedJob printFirstPage(std::vector<std::string> options) {
    options.insert(options.end(), {"-P", "1", "-o", kLinearScreen});
    return print(samplePath("sample.pdf"), options);
  }
};

struct ResolutionCase {
  const char* choice;
  int dpi;
  unsigned long width, height;  // A4 without a bounding box: 595 x 841 points
  const char* header;
};

class ResolutionTest : public OptionsTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionTest, PageIsRenderedAtTheChosenResolution) {
  const ResolutionCase& c = GetParam();
  const PrintedJob printed = printFirstPage({"-o", std::string("Resolution=") + c.choice});
  expectCompleted(printed, 1);
  ASSERT_EQ(printed.pages.size(), 1u);
  const Coverage page = coverageOf(printed.pages[0], Layout::Upright);
  EXPECT_EQ(page.width, c.width);
  EXPECT_EQ(page.height, c.height);
  EXPECT_EQ(countLines(printed.transcript, std::string("> ") + c.header), 1);
  const auto refs = reference(samplePath("sample.pdf"), c.dpi, c.width, c.height);
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(matchPage(printed.pages[0], Layout::Mirrored, refs[0], kTolerance), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryChoice, ResolutionTest,
    ::testing::Values(ResolutionCase{"600dpi", 600, 4958, 7008, "Resolution=600x600;"},
                      ResolutionCase{"1200dpi", 600, 4958, 7008, "Resolution=600x600;"},
                      ResolutionCase{"300dpi", 300, 2479, 3504, "Resolution=600x600;"},
                      ResolutionCase{"200dpi", 200, 1652, 2336, "Resolution=600x600;"}),
    [](const auto& info) { return std::string(info.param.choice); });

// Half size: the page is rendered at 300 dpi and sent at that size.
TEST_F(OptionsTest, ShrinkRendersTheWholePageSmaller) {
  const PrintedJob printed = printFirstPage({"-o", "ShrinkMode=shrink6"});
  expectCompleted(printed, 1);
  ASSERT_EQ(printed.pages.size(), 1u);
  const Coverage page = coverageOf(printed.pages[0], Layout::Upright);
  EXPECT_EQ(page.width, 2479u);
  EXPECT_EQ(page.height, 3504u);
  const auto refs = reference(samplePath("sample.pdf"), 300, 2479, 3504);
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(matchPage(printed.pages[0], Layout::Mirrored, refs[0], kTolerance), "");
}

// 150 %: rendered at 900 dpi, then cut to the A4 sheet at 600 dpi, keeping
// the top left of the page (the last row stays paper).
TEST_F(OptionsTest, EnlargeKeepsTheTopLeftOfTheBiggerPage) {
  const PrintedJob printed = printFirstPage({"-o", "ShrinkMode=shrink14"});
  expectCompleted(printed, 1);
  ASSERT_EQ(printed.pages.size(), 1u);
  const Coverage page = coverageOf(printed.pages[0], Layout::Upright);
  EXPECT_EQ(page.width, 4960u);
  EXPECT_EQ(page.height, 7016u);
  const std::string dir = cups().root() + "/reference-enlarged";
  const auto refs = renderReference(samplePath("sample.pdf"), 900, 7437, 10512, dir);
  ASSERT_FALSE(refs.empty());
  const Coverage topLeft = coverageOf(refs[0], Layout::Upright, 4960, 7015);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(matchPage(printed.pages[0], Layout::Mirrored, topLeft, kTolerance, 7015), "");
}

struct WatermarkImage {
  unsigned long width = 0, height = 0, blackDots = 0;
};

// Size and number of black dots of an installed watermark bitmap (the
// 54-byte header, then rows of (width + 7) / 8 bytes, 1 = black).
WatermarkImage loadWatermark(const std::string& path) {
  const std::string bytes = readFile(path);
  WatermarkImage w;
  if (bytes.size() < 54) return w;
  auto u32 = [&](std::size_t at) {
    unsigned long v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  w.width = u32(18);
  w.height = u32(22);
  for (std::size_t i = 54; i < bytes.size(); ++i)
    w.blackDots += static_cast<unsigned long>(__builtin_popcount(static_cast<unsigned char>(bytes[i])));
  return w;
}

// The watermark adds black dots, and only within its own area at the top left
// of the page; the rest of the page is the same as without it.
TEST_F(OptionsTest, WatermarkAddsItsDotsAtTheTopLeft) {
  const WatermarkImage mark = loadWatermark(std::string(VORN_WATERMARK_DIR) + "/WaterMarkdA4.bmp");
  ASSERT_GT(mark.blackDots, 0u) << "no watermark image to compare with";
  const PrintedJob plain = printFirstPage({});
  const PrintedJob marked = printFirstPage({"-o", "WatermarkOptions=Watermark"});
  expectCompleted(marked, 1);
  ASSERT_EQ(plain.pages.size(), 1u);
  ASSERT_EQ(marked.pages.size(), 1u);
  printersim::Bitmap a, b;
  std::string error;
  ASSERT_TRUE(printersim::readPbm(plain.pages[0], a, error)) << error;
  ASSERT_TRUE(printersim::readPbm(marked.pages[0], b, error)) << error;
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  unsigned long added = 0, removed = 0, outside = 0;
  for (unsigned long y = 0; y < a.height; ++y)
    for (unsigned long x = 0; x < a.width; ++x) {
      const std::size_t at = y * a.bytesPerRow() + x / 8;
      const unsigned bit = 0x80u >> (x % 8);
      const bool before = a.rows[at] & bit, after = b.rows[at] & bit;
      if (before && !after) ++removed;
      if (!before && after) {
        ++added;
        // Received rows are mirrored: document column x is a.width - 1 - x.
        if (y >= mark.height || a.width - 1 - x >= mark.width + 8) ++outside;
      }
    }
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(added, mark.blackDots / 2) << "watermark has " << mark.blackDots << " black dots";
}

}  // namespace
}  // namespace e2e
