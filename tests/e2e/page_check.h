// Comparing the pages the printer received with Ghostscript's own 1-bit
// rendering of the same document: both are reduced to the share of black
// pixels in each cell of a coarse grid, which the screen does not change much
// but a wrong page, a turned, mirrored or shifted page changes a lot.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// How a received page relates to the document page it shows.
enum class Layout {
  Upright,     // as the document
  Mirrored,    // left and right swapped (the printer's row order for front sides)
  UpsideDown,  // top and bottom swapped (a back side turned for long-edge duplex)
  Turned,      // turned by 180 degrees
  // A landscape page turned a quarter counterclockwise onto the portrait sheet
  // (the PPD's Plus90), its rows then mirrored like Mirrored: the document's
  // width runs along the sheet's height.
  TurnedLeftMirrored,
};
const char* layoutName(Layout layout);

struct Coverage {
  unsigned long width = 0, height = 0;
  double black = 0;           // share of black pixels of the whole page
  std::vector<double> cells;  // share of black pixels per cell, row by row
};

inline constexpr int kGridColumns = 12;
inline constexpr int kGridRows = 16;

// Coverage of a PBM file, seen in the document's orientation. A crop width
// or height other than 0 counts only that many columns or rows from the top
// left of the file (the part of an enlarged page that fits on the paper).
Coverage coverageOf(const std::string& pbmPath, Layout layout, unsigned long cropWidth = 0,
                    unsigned long cropHeight = 0);

// Ghostscript renders the document at dpi into width x height 1-bit pages;
// returns the PBM paths in page order.
std::vector<std::string> renderReference(const std::string& document, int dpi, unsigned long width,
                                         unsigned long height, const std::string& outDir);

// Ghostscript renders the document at dpi into width x height colour pages
// (ppmraw, the device ripstage uses) and each page becomes its grey share per
// cell: every pixel counts with its darkness 1 - Y / 255, Y = 0.299 R +
// 0.587 G + 0.114 B (the usual luma). A screened page's share of black dots
// follows that grey, so a colour document compares with what the printer got
// without Ghostscript's own colour-to-grey conversion in between. Pages in
// page order; the rendered files are removed again.
std::vector<Coverage> renderGreyReference(const std::string& document, int dpi, unsigned long width,
                                          unsigned long height, const std::string& outDir);

// Largest difference of one cell between the two grids.
double cellDifference(const Coverage& a, const Coverage& b);

// Empty when the received page matches the reference within tolerance, else
// what differs, naming the layout that would have matched best.
std::string matchPage(const std::string& receivedPbm, Layout expected, const Coverage& reference, double tolerance,
                      unsigned long cropHeight = 0);

}  // namespace e2e
