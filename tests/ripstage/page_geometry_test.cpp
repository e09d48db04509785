// Page geometry: the exact arithmetic of boxes, raster sizes, resolutions,
// translation texts and page file sizes, and the document scan.
#include <gtest/gtest.h>

#include "ghostscript_run.h"
#include "page_geometry.h"
#include "ripstage_test_support.h"

namespace {

struct RasterCase {
  const char* what;
  Box box;
  unsigned dpi;
  int orientation;
  unsigned width, height;
  const char* pstrans;
};

TEST(PageGeometry, RasterSizeOrientationAndTranslationOfKnownBoxes) {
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

TEST(PageGeometry, ResolutionOfChoiceAndShrinkMode) {
  struct Case {
    int resolutionChoice, shrinkMode;
    unsigned dpi;
  };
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
  EXPECT_FALSE(boxIsRenderable({0, 0, 2147483647, 1}, 40));
  EXPECT_FALSE(boxIsRenderable({0, 0, 3300, 3300}, 900));  // page file beyond 2 GiB
}

struct ScanCase {
  const char* what;
  const char* document;
  bool foundCopies, foundPages, foundBox;
  int copies, pages;
  Box box;
};

TEST(DocumentScan, StatementsAndBoundingBoxes) {
  const ScanCase cases[] = {
      {"pages only", "%!PS\n%%Pages: 3\n", false, true, false, 0, 3, Box{}},
      {"copies 2 and 4", "%!PS\n%%PDFTOPDFNumCopies : 2\n/#copies 4 def\n%%BoundingBox: 0 0 595 842\n", true, false,
       true, 4, 0, Box{0, 0, 595, 842}},
      {"copies in requirements", "%%Requirements: numcopies(3) collate\n", true, false, false, 3, 0, Box{}},
      {"box moved to origin", "%%BoundingBox: 18 18 577 824\n", false, false, true, 0, 0, Box{0, 0, 595, 842}},
      {"box snapped to 16K", "%%BoundingBox: 0 0 553 765\n", false, false, true, 0, 0, Box{0, 0, 550, 763}},
      {"box just outside 16K", "%%BoundingBox: 0 0 556 767\n", false, false, true, 0, 0, Box{0, 0, 556, 767}},
      {"box at end", "%!PS\n%%BoundingBox: (atend)\n%%Pages: 2\nshowpage\n%%Trailer\n%%BoundingBox: 0 0 420 595\n",
       false, true, true, 0, 2, Box{0, 0, 420, 595}},
      {"statements after box unseen", "%%BoundingBox: 0 0 595 842\n%%Pages: 9\n/#copies 5\n", false, false, true, 0,
       0, Box{0, 0, 595, 842}},
      {"leading blanks unseen", "  %%Pages: 4\n\t/#copies 2\n  %%BoundingBox: 0 0 1 1\n", false, false, false, 0, 0,
       Box{}},
      {"largest page count wins", "%%Pages: 2\n/Count 5\n<< /Count 3\n", false, true, false, 0, 5, Box{}},
      {"template default", "Template default\n", false, false, false, 0, 1, Box{}},
      {"blank runs in patterns", "%%BoundingBox:0 0\t300   400\n", false, false, true, 0, 0, Box{0, 0, 300, 400}},
      {"incomplete box", "%%BoundingBox: 0 0 300\n", false, false, false, 0, 0, Box{}},
  };
  TempDir dir;
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "doc.ps";
    writeFile(path, c.document);
    DocumentScan scan;
    ASSERT_TRUE(scanDocument(path, scan));
    EXPECT_EQ(scan.found_copies, c.foundCopies);
    EXPECT_EQ(scan.found_pages, c.foundPages);
    EXPECT_EQ(scan.found_box, c.foundBox);
    if (c.foundCopies) {
      EXPECT_EQ(scan.copies, c.copies);
    }
    EXPECT_EQ(scan.pages, c.pages);
    if (c.foundBox) {
      EXPECT_EQ(scan.box, c.box);
    }
  }
}

TEST(DocumentScan, LongLinesAreReadInPieces) {
  TempDir dir;
  std::string path = dir / "long.ps";
  writeFile(path, std::string(199, 'x') + "%%Pages: 6\n");
  DocumentScan scan;
  ASSERT_TRUE(scanDocument(path, scan));
  EXPECT_TRUE(scan.found_pages);
  EXPECT_EQ(scan.pages, 6);
  EXPECT_FALSE(scanDocument(dir / "missing.ps", scan));
}

TEST(DocumentScan, PageCountToAnnounce) {
  struct Case {
    const char* what;
    bool foundPages;
    int scanned;
    bool isPdf;
    int pdfPages;
    int announced;
  };
  const Case cases[] = {
      {"PostScript pages 3", true, 3, false, 0, 3},
      {"PDF count wins over /Count 7", true, 7, true, 5, 5},
      {"PDF count failed, /Count 7", true, 7, true, -1, 7},
      {"PDF without statements, count failed", false, 0, true, -1, 1},
      {"PDF without statements", false, 0, true, 4, 4},
      {"PostScript without statements", false, 0, false, 0, 1},
      {"EPS saying Pages 0", true, 0, false, 0, 1},
      {"PDF count 0 and Pages 0", true, 0, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentScan scan;
    scan.found_pages = c.foundPages;
    scan.pages = c.scanned;
    EXPECT_EQ(pageCountToAnnounce(scan, c.isPdf, c.pdfPages), c.announced);
  }
}

}  // namespace
