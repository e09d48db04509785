// Page geometry: the exact arithmetic of boxes, raster sizes, resolutions,
// translation texts and page file sizes.
#include <gtest/gtest.h>

#include "ghostscript_run.h"
#include "page_geometry.h"
#include "ripstage_test_support.h"

namespace {

// Checks the geometry functions against fixed numbers, without running Ghostscript or writing a
// file. A box in points, 72 to the inch, goes through orientation, borders, raster size and
// translation text, each step using the results before it. The remaining tests cover pages already
// turned, resolutions, the page file size, paper names and the limits of a box.
struct RasterCase {
  const char* what;
  Box box;
  unsigned dpi;
  int orientation;
  unsigned width, height;
  const char* pstrans;
};

TEST(PageGeometry, RasterSizeOrientationAndTranslationOfKnownBoxes) {
  // Sizes are cut to whole pixels, not rounded: 842 points at 600 dpi are 842 * 600 / 72 = 7016.67
  // and give 7016. A landscape box still gives an upright raster, so 842 x 595 becomes 4958 x
  // 7016; after the 90 degree turn, the shift by -595 brings the page back to x from 0 to 595.
  const RasterCase cases[] = {
      {"moved bounding box", {0, 0, 595, 842}, 600, PORTRAIT, 4958, 7016, "0 neg 0 neg translate"},
      {"A4 default 600", {0, 0, 595, 841}, 600, PORTRAIT, 4958, 7008, "0 neg 0 neg translate"},
      {"A4 default 300", {0, 0, 595, 841}, 300, PORTRAIT, 2479, 3504, "0 neg 0 neg translate"},
      {"A4 default 200", {0, 0, 595, 841}, 200, PORTRAIT, 1652, 2336, "0 neg 0 neg translate"},
      {"Letter default 600", {0, 0, 611, 791}, 600, PORTRAIT, 5091, 6591, "0 neg 0 neg translate"},
      {"842 x 595 landscape", {0, 0, 842, 595}, 600, LANDSCAPE, 4958, 7016, "90 rotate 0 neg 595 neg translate"},
      {"square is landscape", {0, 0, 500, 500}, 600, LANDSCAPE, 4166, 4166, "90 rotate 0 neg 500 neg translate"},
  };
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSettings settings;
    settings.dpi = c.dpi;
    int orientation = computeOrientation(c.box, settings);
    EXPECT_EQ(orientation, c.orientation);
    Box bordered = addBorders(c.box, 1, settings.horizontal_border, settings.vertical_border);
    EXPECT_EQ(bordered, c.box);
    Raster raster = computeSizeRes(orientation, bordered, settings);
    EXPECT_EQ(raster.width, c.width);
    EXPECT_EQ(raster.height, c.height);
    EXPECT_EQ(raster.xres, c.dpi);
    EXPECT_EQ(raster.yres, c.dpi);
    EXPECT_EQ(computePstrans(bordered, orientation, raster), c.pstrans);
  }
}

// A landscape box whose pages pstops has already turned is rendered upright, untranslated.
TEST(PageGeometry, PagesTurnedByTheFilterAreNotTurnedAgain) {
  RenderSettings settings;
  Box box{0, 0, 842, 595};
  EXPECT_EQ(keepTurnedPagesUpright(box, LANDSCAPE, false), LANDSCAPE);
  EXPECT_EQ(box, (Box{0, 0, 842, 595}));
  // The box is an in-out argument: its sides are swapped together with the change to PORTRAIT, so
  // the raster below is computed from 595 x 842.
  EXPECT_EQ(keepTurnedPagesUpright(box, LANDSCAPE, true), PORTRAIT);
  EXPECT_EQ(box, (Box{0, 0, 595, 842}));
  Raster raster = computeSizeRes(PORTRAIT, box, settings);
  EXPECT_EQ(raster.width, 4958u);
  EXPECT_EQ(raster.height, 7016u);
  EXPECT_EQ(computePstrans(box, PORTRAIT, raster), "0 neg 0 neg translate");
  Box upright{0, 0, 595, 842};
  EXPECT_EQ(keepTurnedPagesUpright(upright, PORTRAIT, true), PORTRAIT);
  EXPECT_EQ(upright, (Box{0, 0, 595, 842}));
}

TEST(PageGeometry, ResolutionOfChoiceAndShrinkMode) {
  struct Case {
    int resolutionChoice, shrinkMode;
    unsigned dpi;
  };
  // The shrink mode scales the chosen resolution: of 600 dpi, mode 2 leaves 90 percent (540), mode
  // 9 leaves 20 percent (120), and mode 14 gives 150 percent (900).
  const Case cases[] = {{2, 1, 600}, {2, 2, 540}, {2, 9, 120}, {2, 10, 660}, {2, 14, 900},
                        {3, 1, 300}, {4, 1, 200}, {4, 9, 40},  {5, 1, 600}};
  for (const Case& c : cases) {
    EXPECT_EQ(scaledDpi(c.resolutionChoice, c.shrinkMode), c.dpi) << c.resolutionChoice << "/" << c.shrinkMode;
  }
}

TEST(PageGeometry, ExpectedPageSizeOfJobOnA4At600Dpi) {
  Raster raster;
  raster.width = 4958;
  raster.height = 7008;
  // Three bytes a pixel and 68 more: 4958 * 7008 * 3 + 68 = 104237060.
  EXPECT_EQ(expectedPageSize(raster), 104237060);
}

TEST(PageGeometry, DefaultBoxOfPaperSizeFallsBackToA4) {
  EXPECT_EQ(defaultBox("A4"), (Box{0, 0, 595, 841}));
  EXPECT_EQ(defaultBox("Letter"), (Box{0, 0, 611, 791}));
  EXPECT_EQ(defaultBox("16K"), (Box{0, 0, 550, 763}));
  EXPECT_EQ(defaultBox("32K"), (Box{0, 0, 383, 553}));
  EXPECT_EQ(defaultBox("Tabloid"), (Box{0, 0, 595, 841}));
  EXPECT_EQ(defaultBox(""), (Box{0, 0, 595, 841}));
}

TEST(PageGeometry, OnlyBoxesOfSensibleSizeAreRendered) {
  EXPECT_TRUE(boxIsRenderable({0, 0, 595, 842}, 900));
  EXPECT_TRUE(boxIsRenderable({0, 0, 1684, 2384}, 600));  // A1
  EXPECT_FALSE(boxIsRenderable({0, 0, 0, 842}, 600));
  EXPECT_FALSE(boxIsRenderable({0, 0, 595, -10}, 600));
  EXPECT_FALSE(boxIsRenderable({0, 0, 100000, 100000}, 600));
  // One point at 40 dpi is 0.56 pixel, which is cut to 0, so the product of the sides alone would
  // not show that this box is too wide.
  EXPECT_FALSE(boxIsRenderable({0, 0, 2147483647, 1}, 40));
  // 3300 * 900 / 72 = 41250 pixels a side, at three bytes each 5104687500 bytes.
  EXPECT_FALSE(boxIsRenderable({0, 0, 3300, 3300}, 900));  // page file beyond 2 GiB
}

}  // namespace
