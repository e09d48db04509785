// Screening a page into the mono bitmap: bit order, the two tables, and the
// fast row screener against the plain pixel-by-pixel form, with and without
// a watermark laid over the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "codestage_test_support.h"
#include "screening.h"
#include "threshold_tables.h"
#include "watermark.h"

namespace {

MonoBitmap screenFast(const std::vector<unsigned char>& rgb, int width, int height, ThresholdTable table,
                      const WatermarkPlacement* wm) {
  MonoBitmap bitmap(width, height);
  RowScreener screener(width, table, wm);
  for (int y = 0; y < height; ++y) screener.screen(rgb.data() + static_cast<std::size_t>(y) * width * 3, y,
                                                   bitmap.row(y));
  return bitmap;
}

std::vector<unsigned char> rowWithBlackAt(int width, int blackX) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3, 255);
  for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>(blackX) * 3 + c] = 0;
  return rgb;
}

const ThresholdTable kFine{FINE_TAry_128, 128};
const ThresholdTable kMatrix{MATRIX, 4};
// Every pixel short of pure white is black: shows any sample a shortcut missed.
const unsigned char kNearWhiteEntry[1] = {254};
const ThresholdTable kNearWhite{kNearWhiteEntry, 1};

TEST(ScreenBitOrder, LeftmostAndRightmostPixelOfA16PixelRow) {
  for (ThresholdTable table : {kFine, kMatrix}) {
    MonoBitmap left = screenFast(rowWithBlackAt(16, 0), 16, 1, table, nullptr);
    EXPECT_EQ(left.data, (std::vector<unsigned char>{0x00, 0x01}));
    MonoBitmap right = screenFast(rowWithBlackAt(16, 15), 16, 1, table, nullptr);
    EXPECT_EQ(right.data, (std::vector<unsigned char>{0x80, 0x00}));
  }
}

TEST(ScreenValues, WhiteIsPaperAndBlackIsBlackWithEitherTable) {
  const int w = 300, h = 140;
  std::vector<unsigned char> white(static_cast<std::size_t>(w) * h * 3, 255);
  std::vector<unsigned char> black(white.size(), 0);
  // L = 255 without pure white: (76 + 150 + 30) * 255 >> 8 needs every sample 255,
  // so only the pure white pixel reaches it; L = 0 needs every sample 0.
  for (ThresholdTable table : {kFine, kMatrix}) {
    MonoBitmap paper = screenFast(white, w, h, table, nullptr);
    EXPECT_EQ(paper.data, std::vector<unsigned char>(paper.data.size(), 0));
    MonoBitmap ink = screenFast(black, w, h, table, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_TRUE(cstest::pixel(ink, x, y)) << x << "," << y;
  }
}

TEST(ScreenValues, GreyThresholdComparisonIsInclusive) {
  // Grey 56 on MATRIX entry (0,0) = 56 is black; 57 is paper.
  for (int grey : {56, 57}) {
    std::vector<unsigned char> rgb(4 * 3, static_cast<unsigned char>(grey));
    // (76 + 150 + 30) * g >> 8 == g for equal samples.
    MonoBitmap b = screenFast(rgb, 4, 1, kMatrix, nullptr);
    EXPECT_EQ(cstest::pixel(b, 0, 0), grey == 56);
  }
  // Weights: pure red 255 gives L = 75, pure green 149, pure blue 29.
  for (int i = 0; i < 3; ++i) {
    unsigned char t = i == 0 ? 75 : i == 1 ? 149 : 29;
    unsigned char table[1] = {t};
    std::vector<unsigned char> rgb = {0, 0, 0};
    rgb[i] = 255;
    EXPECT_TRUE(cstest::pixel(screenFast(rgb, 1, 1, {table, 1}, nullptr), 0, 0)) << i;
    table[0] = static_cast<unsigned char>(t - 1);
    EXPECT_FALSE(cstest::pixel(screenFast(rgb, 1, 1, {table, 1}, nullptr), 0, 0)) << i;
  }
}

// Fast and plain forms agree bit for bit on noise, for widths that do and do
// not fill their last byte, for both tables, with no watermark and with a
// watermark anchored top-left and centred.
struct Case {
  int width, height, shrink, wmWidth, wmHeight;
};

class ScreenAgainstReference : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenAgainstReference, SameBitmap) {
  const Case c = GetParam();
  CodestageJob job("42");
  std::vector<unsigned char> rgb = cstest::randomRaster(c.width, c.height, 11u + static_cast<unsigned>(c.width));
  // Some pure white pixels, which the plain form skips without a watermark.
  for (std::size_t i = 0; i < rgb.size(); i += 7 * 3) rgb[i] = rgb[i + 1] = rgb[i + 2] = 255;
  // Rows of paper, and paper rows with a single sample short of white at their
  // start, middle or end (the screener takes paper rows by a shortcut).
  const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 3;
  for (int y = 1; y < c.height; y += 2) {
    unsigned char* row = rgb.data() + rowBytes * static_cast<std::size_t>(y);
    std::fill(row, row + rowBytes, 255);
    const std::size_t at[] = {0, rowBytes / 2, rowBytes - 1};
    if (y % 8 != 7) row[at[(y / 2) % 4]] = 254;
  }

  WatermarkPlacement placement;
  const WatermarkPlacement* wm = nullptr;
  if (c.wmWidth > 0) {
    job.shrinkMode = c.shrink;
    job.waterWidth = c.wmWidth;
    job.waterHeight = c.wmHeight;
    job.BMPbuffer = cstest::randomBitmap(c.wmWidth, c.wmHeight, 5).data;
    // Sparse marks, so that the page's own bits still show.
    for (auto& v : job.BMPbuffer) v &= 0x11;
    placement = watermarkPlacement(job, c.width, c.height);
    wm = &placement;
  }
  for (ThresholdTable table : {kFine, kMatrix, kNearWhite}) {
    MonoBitmap fast = screenFast(rgb, c.width, c.height, table, wm);
    MonoBitmap plain = screenPageReference(rgb.data(), c.width, c.height, table, wm);
    ASSERT_TRUE(fast.data == plain.data) << "period " << table.period;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ScreenAgainstReference,
    ::testing::Values(Case{16, 3, 0, 0, 0}, Case{2479, 9, 0, 0, 0}, Case{300, 200, 0, 0, 0},
                      Case{131, 150, 1, 100, 90},    // watermark smaller than the page, top-left
                      Case{131, 150, 0, 300, 300},   // watermark larger than the page, top-left
                      Case{45, 37, 12, 61, 50},      // cut pages keep the top-left anchoring
                      Case{45, 37, 5, 61, 50},       // shrunk page, centred, odd shift
                      Case{45, 37, 2, 30, 20},       // centred watermark smaller than the page
                      Case{64, 40, 9, 80, 41}),
    [](const auto& info) {
      const Case& c = info.param;
      return std::to_string(c.width) + "x" + std::to_string(c.height) + "_shrink" + std::to_string(c.shrink) +
             "_watermark" + std::to_string(c.wmWidth) + "x" + std::to_string(c.wmHeight);
    });

TEST(Watermark, SixteenByOneOverWhitePage) {
  CodestageJob job("42");
  job.shrinkMode = 1;
  job.waterWidth = 16;
  job.waterHeight = 1;
  job.BMPbuffer = {0x80, 0x00};
  WatermarkPlacement wm = watermarkPlacement(job, 16, 1);
  std::vector<unsigned char> white(16 * 3, 255);
  EXPECT_EQ(screenFast(white, 16, 1, kFine, &wm).data, (std::vector<unsigned char>{0x00, 0x80}));
  EXPECT_EQ(screenPageReference(white.data(), 16, 1, kFine, &wm).data, (std::vector<unsigned char>{0x00, 0x80}));
}

TEST(Watermark, LastStoredRowLiesOverPageRowZero) {
  CodestageJob job("42");
  job.shrinkMode = 1;
  job.waterWidth = 8;
  job.waterHeight = 3;
  job.BMPbuffer = {0x01, 0x02, 0x04};  // stored bottom row first
  WatermarkPlacement wm = watermarkPlacement(job, 8, 3);
  std::vector<unsigned char> white(8 * 3 * 3, 255);
  EXPECT_EQ(screenFast(white, 8, 3, kFine, &wm).data, (std::vector<unsigned char>{0x04, 0x02, 0x01}));
}

TEST(Watermark, ALaterPixelOfTheByteOverwritesAnEarlierOr) {
  // Watermark 1 pixel wide: only pixel 0 ORs its byte (0xFF). Pixel 0's own bit
  // keeps it; the later pixels 1..7 write their own bits after it.
  CodestageJob job("42");
  job.shrinkMode = 0;
  job.waterWidth = 1;
  job.waterHeight = 1;
  job.BMPbuffer = {0xFF};
  WatermarkPlacement wm = watermarkPlacement(job, 8, 1);
  std::vector<unsigned char> white(8 * 3, 255);
  EXPECT_EQ(screenFast(white, 8, 1, kFine, &wm).data, (std::vector<unsigned char>{0x01}));
  // A 3-pixel page: the padding bits 3..7 keep every OR of the byte.
  std::vector<unsigned char> narrow(3 * 3, 255);
  EXPECT_EQ(screenFast(narrow, 3, 1, kFine, &wm).data, (std::vector<unsigned char>{0xF9}));
  EXPECT_EQ(screenPageReference(narrow.data(), 3, 1, kFine, &wm).data, (std::vector<unsigned char>{0xF9}));
}

}  // namespace
