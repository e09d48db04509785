/*
 * Works out what part of a page is rendered and how large the raster becomes. A box is chosen
 * first, then its orientation, then the pixel size, and last the PostScript that moves the box
 * onto the raster; each step takes the result of those before it, so a change to the box must
 * precede the size and the translation. Sizes use integer division, which drops fractions of a
 * pixel or point.
 */
#include "page_geometry.h"

#include <cstdint>
#include <cstdio>

#include "cups_log.h"
#include "document_scan.h"
#include "ripstage_tags.h"

namespace {

struct BaseDpi {
  int resolutionChoice;
  unsigned dpi;
};
constexpr BaseDpi BASE_DPI[] = {{2, 600}, {3, 300}, {4, 200}, {5, 600}};

// Factor of shrink modes 1 .. 14.
constexpr double SHRINK_FACTOR[] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 1.1, 1.2, 1.3, 1.4, 1.5};

struct PaperBox {
  const char* name;
  int urx;
  int ury;
};
// The first entry is also the fallback of defaultBox, so A4 has to stay in front.
constexpr PaperBox PAPER_BOXES[] = {
    {"A4", 595, 841}, {"B5", 514, 725}, {"16K", 550, 763}, {"A5", 420, 595},
    {"A6", 297, 420}, {"B6", 363, 514}, {"32K", 383, 553}, {"Letter", 611, 791},
};

}  // namespace

// An unknown choice counts as 600 dpi and a mode outside 1 to 14 as factor 1.0. Choice 3 with mode
// 14 gives 300 x 1.5 = 450.
unsigned scaledDpi(int resolutionChoice, int shrinkMode) {
  unsigned base = 600;
  for (const BaseDpi& entry : BASE_DPI) {
    if (entry.resolutionChoice == resolutionChoice) base = entry.dpi;
  }
  double factor = (shrinkMode >= 1 && shrinkMode <= 14) ? SHRINK_FACTOR[shrinkMode - 1] : 1.0;
  return static_cast<unsigned>(base * factor);
}

Box defaultBox(const std::string& paper) {
  for (const PaperBox& entry : PAPER_BOXES) {
    if (paper == entry.name) return Box{0, 0, entry.urx, entry.ury};
  }
  return Box{0, 0, PAPER_BOXES[0].urx, PAPER_BOXES[0].ury};
}

bool boxIsRenderable(const Box& box, unsigned dpi) {
  // The subtraction is done in 64 bits because corners read from a document may lie so far apart
  // that an int would overflow.
  std::int64_t width = static_cast<std::int64_t>(box.urx) - box.llx;
  std::int64_t height = static_cast<std::int64_t>(box.ury) - box.lly;
  if (width <= 0 || height <= 0 || width > MAX_BOX_SIDE || height > MAX_BOX_SIDE) return false;
  // Rounds as computeSizeRes does, so the test sees the real raster. A4 at 600 dpi gives 4958 x
  // 7008 pixels, about 104 million bytes, which fits; a side of 1 point at 40 dpi gives 0 pixels
  // and is refused.
  std::int64_t pixels = (dpi * width / 72) * (dpi * height / 72);
  return pixels > 0 && pixels * 3 + 70 <= INT32_MAX;
}

// The box is checked for this dpi only, so the raster has to be made with the same one. A default
// box is returned without that check.
Box computeBoxToExtract(const DocumentScan& scan, const std::string& paperSize, unsigned dpi, int verbose) {
  Box box;
  if (!scan.found_box) {
    logLine("%s Warning: no %%%%BoundingBox statement in the input or command line.\n %s Will use defaults\n",
            RIP_TAG, RIP_TAG);
    logLine("%sps_bb.llx != -1 and pdf fill it \n", RIP_TAG);
    box = defaultBox(paperSize);
  } else if (!boxIsRenderable(scan.box, dpi)) {
    logLine("%sthe bounding box ((%d,%d),(%d,%d)) cannot be rendered at %u dpi, the paper size default is used\n",
            RIP_DEBUG_TAG, scan.box.llx, scan.box.lly, scan.box.urx, scan.box.ury, dpi);
    box = defaultBox(paperSize);
  } else {
    if (verbose) logLine("%sUsing %%%%BoundingBox statement from input.\n", RIP_TAG);
    box = scan.box;
  }
  if (verbose) logLine("%s Extracting the box ((%d,%d),(%d,%d))\n", RIP_TAG, box.llx, box.lly, box.urx, box.ury);
  return box;
}

// Portrait means that the box and the xmax by ymax page are both taller than wide or both wider
// than tall. The comparisons are strict, so a square box counts as landscape. The box must have
// positive sides, since a negative difference would turn into a huge unsigned number.
int computeOrientation(const Box& box, const RenderSettings& settings) {
  unsigned w = static_cast<unsigned>(box.urx - box.llx);
  unsigned h = static_cast<unsigned>(box.ury - box.lly);
  bool portrait = (h > w && settings.ymax > settings.xmax) || (h < w && settings.ymax < settings.xmax);
  return portrait ? PORTRAIT : LANDSCAPE;
}

int keepTurnedPagesUpright(Box& box, int orientation, bool turnedByFilter) {
  if (orientation != LANDSCAPE || !turnedByFilter) return orientation;
  // Swaps the sides and keeps the lower left corner: ((0,0),(841,595)) becomes ((0,0),(595,841)).
  box = Box{box.llx, box.lly, box.llx + (box.ury - box.lly), box.lly + (box.urx - box.llx)};
  logLine("%sthe job asks for landscape and its pages come turned: the box is taken upright, ((%d,%d),(%d,%d))\n",
          RIP_DEBUG_TAG, box.llx, box.lly, box.urx, box.ury);
  return PORTRAIT;
}

// A border is a fraction of the side, rounded to whole points and added at both ends: 0.05 of a
// width of 600 is 30, so 0 to 600 becomes -30 to 630.
Box addBorders(const Box& box, int verbose, float horizontalBorder, float verticalBorder) {
  int bx = static_cast<int>(static_cast<float>(box.urx - box.llx) * horizontalBorder + 0.5f);
  int by = static_cast<int>(static_cast<float>(box.ury - box.lly) * verticalBorder + 0.5f);
  Box result{box.llx - bx, box.lly - by, box.urx + bx, box.ury + by};
  if (verbose) {
    logLine("%s With borders, extracted box is ((%d,%d),(%d,%d))\n", RIP_TAG, result.llx, result.lly, result.urx,
            result.ury);
  }
  return result;
}

Raster computeSizeRes(int orientation, const Box& box, const RenderSettings& settings) {
  // For landscape the sides change places, as the page is turned onto the raster: a box of 841 x
  // 595 gives sx=595 and sy=841.
  int sx = orientation == LANDSCAPE ? box.ury - box.lly : box.urx - box.llx;
  int sy = orientation == LANDSCAPE ? box.urx - box.llx : box.ury - box.lly;
  logLine("%scomputeSizeRes:   sx=%d   sy=%d \n", RIP_TAG, sx, sy);
  Raster raster;
  raster.xres = settings.dpi;
  raster.yres = settings.dpi;
  // Multiplying before dividing keeps the precision: 600 x 595 / 72 is 4958, while 595 / 72 first
  // would give 8 and a width of 4800.
  raster.width = settings.dpi * static_cast<unsigned>(sx) / 72u;
  raster.height = settings.dpi * static_cast<unsigned>(sy) / 72u;
  if (settings.verbose) {
    logLine("%soutput is xsizeP = %u pixels wide X ysizeP= %u pixels high\n", RIP_TAG, raster.width, raster.height);
    logLine("%soutput device resolution is xresP =%u dpi horiz,yresP= %u dpi vert\n", RIP_TAG, raster.xres,
            raster.yres);
  }
  return raster;
}

// Centres the box on the raster by converting the pixels back to points and sharing the difference
// between both sides. The resolutions are divisors and must not be 0.
std::string computePstrans(const Box& box, int orientation, const Raster& raster) {
  int x = static_cast<int>(raster.width);
  int y = static_cast<int>(raster.height);
  int rx = static_cast<int>(raster.xres);
  int ry = static_cast<int>(raster.yres);
  int a, b;
  char text[64];
  if (orientation == LANDSCAPE) {
    a = box.llx - ((y * 72 / ry) - (box.urx - box.llx)) / 2;
    // After the quarter turn the page's y axis runs to the left, so the upper edge of the box is
    // the one moved to the origin. A box of 841 x 595 at the origin and 600 dpi gives a=0 and
    // b=595.
    b = box.ury + ((x * 72 / rx) - (box.ury - box.lly)) / 2;
    // The numbers are negated by the "neg" operator, since a minus sign put before a negative
    // number would not be valid PostScript. Even with two 11-character numbers the text has 51
    // characters and fits.
    std::snprintf(text, sizeof text, "90 rotate %d neg %d neg translate", a, b);
  } else {
    a = box.llx - ((x * 72 / rx) - (box.urx - box.llx)) / 2;
    b = box.lly - ((y * 72 / ry) - (box.ury - box.lly)) / 2;
    std::snprintf(text, sizeof text, "%d neg %d neg translate", a, b);
  }
  logLine("%s llx = %d lly = %d\n", RIP_TAG, a, b);
  logLine("%sthe computePstrans retval is %s\n", RIP_TAG, text);
  return text;
}

Raster defaultPageRaster(const std::string& paperSize, unsigned dpi) {
  RenderSettings settings;
  // Quiets the size and resolution lines of computeSizeRes; its sx and sy line is still logged.
  settings.verbose = 0;
  settings.dpi = dpi;
  return computeSizeRes(PORTRAIT, defaultBox(paperSize), settings);
}
