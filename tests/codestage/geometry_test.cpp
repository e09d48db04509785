// Cutting an enlarged page to the paper and turning back sides.
#include <gtest/gtest.h>

#include "codestage_test_support.h"
#include "page_conversion.h"
#include "page_geometry.h"

namespace {

using cstest::position;

// Only sets bits, since it ORs into the byte, so rows must start as paper. Position 10 is byte 1,
// mask 0x20.
void setPosition(MonoBitmap& b, int p, int y) { b.row(y)[p / 8] |= static_cast<unsigned char>(0x80 >> (p % 8)); }

TEST(Turn, TwoByTwoTopLeftGoesBottomRight) {
  MonoBitmap b(2, 2);
  setPosition(b, 0, 0);
  Image_head2back(b);
  EXPECT_TRUE(position(b, 1, 1));
  EXPECT_FALSE(position(b, 0, 0));
  EXPECT_FALSE(position(b, 1, 0));
  EXPECT_FALSE(position(b, 0, 1));
  // Position 0 of row 0 moves to position 2 - 1 - 0 = 1 of row 1, which is mask 0x40 in that row's
  // single byte.
  EXPECT_EQ(b.data, (std::vector<unsigned char>{0x00, 0x40}));
}

TEST(Turn, MatchesPositionByPositionDefinition) {
  for (int width : {8, 13, 16, 2479, 4960}) {
    for (int height : {1, 5}) {
      MonoBitmap in = cstest::randomBitmap(width, height, static_cast<unsigned>(width * 31 + height));
      MonoBitmap out = in;
      Image_head2back(out);
      for (int y = 0; y < height; ++y) {
        // Runs over the padding as well: at width 13 a row has 16 positions, and 13 to 15 must
        // come out clear although the random input may have them set.
        for (int p = 0; p < static_cast<int>(8 * in.bpl()); ++p) {
          bool expected = p < width && position(in, width - 1 - p, height - 1 - y);
          ASSERT_EQ(position(out, p, y), expected) << width << "x" << height << " row " << y << " pos " << p;
        }
      }
    }
  }
}

// With three rows, row 1 maps to 3 - 1 - 1 = 1, so it has no partner to swap with and must be
// reversed within itself.
TEST(Turn, OddHeightKeepsTheMiddleRowReversedInPlace) {
  MonoBitmap b(16, 3);
  b.row(1)[0] = 0xC0;  // positions 0 and 1 of the middle row
  Image_head2back(b);
  EXPECT_EQ(b.row(1)[0], 0x00);
  EXPECT_EQ(b.row(1)[1], 0x03);  // positions 14 and 15
}

TEST(Cut, LargerPageKeepsTopLeftAndLastRowIsPaper) {
  MonoBitmap source = cstest::randomBitmap(5100, 7100, 9);
  MonoBitmap cut = Zooming_Page(source, 2);
  ASSERT_EQ(cut.width, 4960);
  ASSERT_EQ(cut.height, 7016);
  // Rows are stored mirrored, with the page's left edge in the last byte. Keeping the left 4960
  // columns therefore means keeping the last 620 bytes of each source row, hence the offset sb -
  // tb.
  const std::size_t tb = 620, sb = source.bpl();
  for (int r = 0; r < 7015; ++r) {
    ASSERT_TRUE(std::equal(cut.row(r), cut.row(r) + tb, source.row(r) + (sb - tb))) << r;
  }
  // The source has a random row 7015 too, but the cut leaves its own last row blank.
  EXPECT_TRUE(std::all_of(cut.row(7015), cut.row(7015) + tb, [](unsigned char v) { return v == 0; }));
  // The leftmost 4960 page columns of every kept row are the source's.
  for (int x : {0, 1, 7, 8, 4959}) EXPECT_EQ(cstest::pixel(cut, x, 100), cstest::pixel(source, x, 100)) << x;
}

TEST(Cut, FixedSizeByResolutionChoice) {
  MonoBitmap source(10, 10);
  for (auto [choice, w, h] : {std::tuple{1, 9920, 14032}, {2, 4960, 7016}, {3, 2479, 3508}, {4, 4960, 7016},
                              {5, 4960, 7016}}) {
    PageSize size = fixedPageSize(choice);
    EXPECT_EQ(size.width, w);
    EXPECT_EQ(size.height, h);
  }
}

TEST(Cut, SmallerSourceIsFilledWithPaperAndReadOnlyInside) {
  MonoBitmap source(2000, 3000);
  std::fill(source.data.begin(), source.data.end(), 0xFF);
  MonoBitmap cut = Zooming_Page(source, 3);  // 2479 x 3508
  ASSERT_EQ(cut.width, 2479);
  // Rows 0 and 2999 are the source's first and last; column 1999 is its last black one and 2000
  // the first filled with paper.
  for (int y : {0, 2999}) {
    EXPECT_TRUE(cstest::pixel(cut, 0, y));
    EXPECT_TRUE(cstest::pixel(cut, 1999, y));
    EXPECT_FALSE(cstest::pixel(cut, 2000, y));
    EXPECT_FALSE(cstest::pixel(cut, 2478, y));
  }
  for (int y : {3000, 3507}) EXPECT_FALSE(cstest::pixel(cut, 0, y));
}

TEST(Geometry, OnlyEvenPagesOfDuplexNoTumbleAreTurned) {
  CodestageJob job("42");
  MonoBitmap original = cstest::randomBitmap(24, 4, 1);
  MonoBitmap turned = original;
  Image_head2back(turned);
  struct Case {
    int duplex, page;
    bool turn;
  };
  // Duplex 2 with an even page is the only turning combination here; the unturned cases must keep
  // every byte.
  for (Case c : {Case{2, 1, false}, Case{2, 2, true}, Case{2, 3, false}, Case{1, 2, false}, Case{0, 2, false}}) {
    job.isDuplex = c.duplex;
    MonoBitmap b = original;
    finishGeometry(job, b, c.page);
    EXPECT_EQ(b.data, c.turn ? turned.data : original.data) << "duplex " << c.duplex << " page " << c.page;
  }
}

TEST(Geometry, ShrinkTenAndMoreCutsThenTurns) {
  CodestageJob job("42");
  job.shrinkMode = 10;
  job.isDuplex = 2;
  MonoBitmap b = cstest::randomBitmap(5000, 7100, 2);
  // Built before finishGeometry changes b in place. The order matters: turning first would bring
  // the bottom right corner to the top left, and the cut would keep the wrong part of the page.
  MonoBitmap expected = Zooming_Page(b, 2);
  Image_head2back(expected);
  finishGeometry(job, b, 2);
  EXPECT_EQ(b.width, 4960);
  EXPECT_EQ(b.height, 7016);
  EXPECT_TRUE(b.data == expected.data);
}

}  // namespace
