// The page box of whole documents: only the document's own header and
// trailer comments give it (never an embedded figure's), and a landscape
// document is turned onto the portrait page whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ripstage_program_fixture.h"

namespace {

// An EPS figure of 372 x 272 points with comments of its own.
const char* const FIGURE =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 372 272\n%%Pages: 1\n%%Requirements: numcopies(4)\n"
    "%%EndComments\n0 0 372 272 rectstroke\n%%Trailer\n%%BoundingBox: 0 0 372 272\n%%EOF\n";

// A three-page A4 document with the figure on page 2, embedded as the header says.
std::string documentWithFigure(const std::string& header, bool markedFigure, const std::string& trailer) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n" << header << "%%EndComments\n";
  for (int page = 1; page <= 3; ++page) {
    ps << "%%Page: " << page << " " << page << "\n";
    if (page == 2) {
      ps << "save 100 300 translate\n";
      if (markedFigure) ps << "%%BeginDocument: figure.eps\n";
      ps << FIGURE;
      if (markedFigure) ps << "%%EndDocument\n";
      ps << "restore\n";
    }
    ps << "0 setgray 500 780 60 40 rectfill showpage\n";
  }
  ps << "%%Trailer\n" << trailer << "%%EOF\n";
  return ps.str();
}

TEST_F(RipstageProgram, AnEmbeddedFigureDoesNotSetThePageBox) {
  struct Case {
    const char* what;
    std::string document;
    bool throughPstops;
  };
  const Case cases[] = {
      {"no box of its own", documentWithFigure("%%Pages: 3\n", true, ""), false},
      {"box at the end", documentWithFigure("%%BoundingBox: (atend)\n%%Pages: (atend)\n", true,
                                            "%%Pages: 3\n%%BoundingBox: 0 0 595 842\n"),
       false},
      {"unmarked figure, box at the end", documentWithFigure("%%BoundingBox: (atend)\n%%Pages: (atend)\n", false,
                                                             "%%Pages: 3\n%%BoundingBox: 0 0 595 842\n"),
       false},
      {"through pstops", documentWithFigure("%%BoundingBox: 0 0 595 842\n%%Pages: 3\n", true, ""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    std::string document = makeDocument("figure.ps", c.document);
    if (c.throughPstops) {
      document = runCupsFilter("pstops", 1, "", document, dir_ / "filtered");
      if (document.empty()) GTEST_SKIP() << "pstops is not installed here";
    }
    RunResult result = run(document);
    expectCleanEnd(result);
    ASSERT_EQ(pageFileCount(), 3);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      PpmImage image = readPpm(pageFile(page));
      EXPECT_EQ(image.width, 330u);   // the A4 page at 40 dpi
      EXPECT_EQ(image.height, 467u);
      EXPECT_TRUE(image.darkAtPoint(530, 800, SMALL_DPI));  // the mark near the top right corner
    }
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_EQ(items.pages, "3");
    removeJobChannel(jobId_);
    runProgram({"/bin/rm", "-rf", workspace()});
  }
}

// Blocks in three corners and text along the right edge, on a landscape A4 page.
std::string landscapePage() {
  return "0 setgray 20 20 100 100 rectfill 722 475 100 100 rectfill 722 20 60 60 rectfill\n"
         "/Helvetica findfont 40 scalefont setfont 560 300 moveto (RIGHT) show\n";
}

std::string landscapeDocument() {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 842 595\n%%Pages: 3\n%%EndComments\n";
  ps << "%%Page: 1 1\n" << landscapePage() << "showpage\n";
  // Resetting the graphics state keeps the page turned.
  ps << "%%Page: 2 2\ninitgraphics\n" << landscapePage() << "showpage\n";
  // A read-only request for another page size, copies and an Install procedure of
  // its own changes neither the turn nor the page file size, and the page comes once.
  ps << "%%Page: 3 3\n<< /PageSize [842 595] /NumCopies 2 /Install { 0 setgray } >> readonly setpagedevice\n"
     << landscapePage() << "showpage\n";
  ps << "%%EOF\n";
  return ps.str();
}

// The pixels where a portrait page differs from a landscape page turned a
// quarter, counter-clockwise (the turn of Plus90) or clockwise.
std::size_t differencesFromTurned(const PpmImage& portrait, const PpmImage& landscape, bool clockwise) {
  std::size_t differences = 0;
  for (unsigned row = 0; row < portrait.height; ++row) {
    for (unsigned column = 0; column < portrait.width; ++column) {
      bool expected = clockwise ? landscape.dark(row, landscape.height - 1 - column)
                                : landscape.dark(landscape.width - 1 - row, column);
      if (portrait.dark(column, row) != expected) ++differences;
    }
  }
  return differences;
}

// A landscape document on the portrait paper: turned by ripstage, or by
// pstops when the job asks for landscape (and then not a second time).
TEST_F(RipstageProgram, LandscapePagesPrintWhole) {
  struct Case {
    const char* options;
    bool clockwise;
    unsigned column, row;  // where the block of the top right corner lands
    int pagesChecked;      // pstops turns in its page setup, which initgraphics and setpagedevice undo
  };
  const Case cases[] = {
      {"", false, 30, 30, 3},
      {"landscape", false, 30, 30, 1},
      {"orientation-requested=4", false, 30, 30, 1},
      {"orientation-requested=5", true, 300, 430, 1},
  };
  std::string document = makeDocument("landscape.ps", landscapeDocument());
  std::string alone = dir_ / "alone.ppm";
  renderWithGhostscript(makeDocument("page.ps", "%!PS\n" + landscapePage() + "showpage\n"), alone, 467, 330,
                        SMALL_DPI);
  PpmImage expected = readPpm(alone);
  ASSERT_FALSE(expected.pixels.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    jobId_ = uniqueJobId();
    std::string filtered = runCupsFilter("pstops", 1, c.options, document, dir_ / "filtered");
    if (filtered.empty()) GTEST_SKIP() << "pstops is not installed here";
    RunResult result = run(filtered, std::string(SMALL_PAGES) + " " + c.options);
    expectCleanEnd(result);
    ASSERT_EQ(pageFileCount(), 3);
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      PpmImage image = readPpm(pageFile(page));
      ASSERT_EQ(image.width, 330u);
      ASSERT_EQ(image.height, 467u);
      EXPECT_GE(readFile(pageFile(page)).size(), std::stoul(items.size));
      if (page > c.pagesChecked) continue;
      EXPECT_TRUE(image.dark(c.column, c.row));
      EXPECT_LT(differencesFromTurned(image, expected, c.clockwise), image.width * image.height / 100);
    }
    removeJobChannel(jobId_);
    runProgram({"/bin/rm", "-rf", workspace()});
  }
}

}  // namespace
