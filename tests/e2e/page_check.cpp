/*
 * Reduces each page to a grid of darkness shares and compares two such grids cell by cell. 1-bit
 * pages are counted by coverageOf, colour references are rendered to PPM and weighed by luma, and
 * both take a pixel's cell from cellOf, so that the grids line up in document orientation.
 * matchPage joins the two halves: it reads the received page in the expected layout and words the
 * result. An unreadable file gives a grid without cells, which then fails the comparison instead
 * of passing as a white page.
 */
#include "page_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "page_image.h"
#include "process.h"

namespace e2e {
namespace {

// Grid cell of pixel (x, y) of a received page, in document orientation.
int cellOf(unsigned long x, unsigned long y, unsigned long w, unsigned long h, Layout layout) {
  // The axes swap here, so this case cannot be built from the two flips below. Received pixel (0,
  // 0) gives column 11 and row 15, the bottom right cell of the document.
  if (layout == Layout::TurnedLeftMirrored) {
    // Received pixel (x, y) is sheet pixel (w - 1 - x, y), which shows
    // document pixel (h - 1 - y, w - 1 - x) of the h x w document page.
    const auto col = static_cast<int>((h - 1 - y) * kGridColumns / h);
    const auto row = static_cast<int>((w - 1 - x) * kGridRows / w);
    return row * kGridColumns + col;
  }
  if (layout == Layout::Mirrored || layout == Layout::Turned) x = w - 1 - x;
  if (layout == Layout::UpsideDown || layout == Layout::Turned) y = h - 1 - y;
  // Multiplying before dividing keeps the fraction, and x < w keeps the column at 11 or less. With
  // w = 4958, x = 413 is still column 0 and x = 414 is column 1.
  const auto col = static_cast<int>(x * kGridColumns / w);
  const auto row = static_cast<int>(y * kGridRows / h);
  return row * kGridColumns + col;
}

// Ghostscript renders the document with device at dpi into width x height
// pages outDir/<stem>-001.<ext>, ...; the page files in page order.
std::vector<std::string> renderPages(const std::string& document, const std::string& device, int dpi,
                                     unsigned long width, unsigned long height, const std::string& outDir,
                                     const std::string& stem, const std::string& ext) {
  std::filesystem::create_directories(outDir);
  const std::string base = outDir + "/" + stem + "-";
  const CommandResult r = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + device,
                               "-r" + std::to_string(dpi), "-g" + std::to_string(width) + "x" + std::to_string(height),
                               "-sOutputFile=" + base + "%03d." + ext, document},
                              300);
  std::vector<std::string> pages;
  // Ghostscript numbers its pages from 1, so the first missing number ends the list. After a
  // failed run the list stays empty, even if some pages were written.
  for (int n = 1; r.status == 0; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d.", n);
    const std::string name = base + number + ext;
    if (!std::filesystem::exists(name)) break;
    pages.push_back(name);
  }
  return pages;
}

// Grey share per cell of a raw PPM (P6, maximum value 255); empty when it cannot be read.
Coverage greyCoverageOf(const std::string& ppmPath) {
  Coverage c;
  const std::string bytes = readFile(ppmPath);
  std::size_t at = 0;
  // Reads the next header word, skipping white space and # comments. It stops on the white space
  // after the word without consuming it, which the pixel offset below relies on. At the end of the
  // file it returns what it has, possibly nothing, and an empty size then counts as 0 and is
  // refused.
  auto token = [&]() {
    std::string t;
    while (at < bytes.size()) {
      const char ch = bytes[at];
      if (ch == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(ch))) {
        if (!t.empty()) break;
        ++at;
      } else {
        t += ch;
        ++at;
      }
    }
    return t;
  };
  if (token() != "P6") return c;
  const unsigned long w = std::strtoul(token().c_str(), nullptr, 10);
  const unsigned long h = std::strtoul(token().c_str(), nullptr, 10);
  // The single white space after 255 is the + 1. A 2479 x 3504 page needs 26059248 bytes after it;
  // a shorter file is refused before any pixel is read.
  if (token() != "255" || w == 0 || h == 0 || at + 1 + w * h * 3 > bytes.size()) return c;
  const auto* pixel = reinterpret_cast<const unsigned char*>(bytes.data() + at + 1);
  std::vector<double> dark(kGridColumns * kGridRows, 0), total(kGridColumns * kGridRows, 0);
  double all = 0;
  for (unsigned long y = 0; y < h; ++y)
    for (unsigned long x = 0; x < w; ++x, pixel += 3) {
      // White gives 0, black 1 and pure red 1 - 0.299 = 0.701.
      const double d = 1.0 - (0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2]) / 255.0;
      const int cell = cellOf(x, y, w, h, Layout::Upright);
      dark[cell] += d;
      total[cell] += 1;
      all += d;
    }
  c.width = w;
  c.height = h;
  // A page with fewer than 12 columns or 16 rows leaves some cells without pixels; they become 0
  // instead of a division by zero.
  for (std::size_t i = 0; i < dark.size(); ++i) c.cells.push_back(total[i] > 0 ? dark[i] / total[i] : 0.0);
  c.black = all / (static_cast<double>(w) * static_cast<double>(h));
  return c;
}

}  // namespace

const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::Upright: return "upright";
    case Layout::Mirrored: return "mirrored";
    case Layout::UpsideDown: return "upside down";
    case Layout::Turned: return "turned by 180 degrees";
    case Layout::TurnedLeftMirrored: return "turned a quarter to the left and mirrored";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

Coverage coverageOf(const std::string& pbmPath, Layout layout, unsigned long cropWidth, unsigned long cropHeight) {
  printersim::Bitmap image;
  std::string error;
  Coverage c;
  if (!printersim::readPbm(pbmPath, image, error) || image.width == 0 || image.height == 0) return c;
  // A crop at least as large as the image has no effect. Flips in cellOf then work within the
  // cropped size, not the full image.
  const unsigned long w = cropWidth > 0 && cropWidth < image.width ? cropWidth : image.width;
  const unsigned long h = cropHeight > 0 && cropHeight < image.height ? cropHeight : image.height;
  c.width = w;
  c.height = h;
  std::vector<unsigned long> black(kGridColumns * kGridRows, 0), total(kGridColumns * kGridRows, 0);
  unsigned long all = 0;
  for (unsigned long y = 0; y < h; ++y) {
    const unsigned char* row = &image.rows[y * image.bytesPerRow()];
    for (unsigned long x = 0; x < w; ++x) {
      const int cell = cellOf(x, y, w, h, layout);
      ++total[cell];
      // The leftmost pixel is the highest bit and 1 is black: x = 10 is bit 0x20 of byte 1.
      if (row[x / 8] & (0x80 >> (x % 8))) {
        ++black[cell];
        ++all;
      }
    }
  }
  for (std::size_t i = 0; i < black.size(); ++i)
    c.cells.push_back(total[i] ? static_cast<double>(black[i]) / static_cast<double>(total[i]) : 0.0);
  c.black = static_cast<double>(all) / (static_cast<double>(w) * static_cast<double>(h));
  return c;
}

// The page files stay in outDir; removing them is left to the caller.
std::vector<std::string> renderReference(const std::string& document, int dpi, unsigned long width,
                                         unsigned long height, const std::string& outDir) {
  return renderPages(document, "pbmraw", dpi, width, height, outDir, "ref", "pbm");
}

std::vector<Coverage> renderGreyReference(const std::string& document, int dpi, unsigned long width,
                                          unsigned long height, const std::string& outDir) {
  std::vector<Coverage> pages;
  for (const auto& ppm : renderPages(document, "ppmraw", dpi, width, height, outDir, "grey", "ppm")) {
    // An unreadable page still adds an entry, without cells, so that index n - 1 remains page n.
    pages.push_back(greyCoverageOf(ppm));
    std::filesystem::remove(ppm);
  }
  return pages;
}

// Takes the worst cell, not the mean, so a fault in one cell is not diluted by the others. Grids
// of unequal length give 1.0, the largest difference two shares can have. Two empty grids give 0,
// which is why matchPage checks for an empty grid first. Page sizes are not compared: a 300 dpi
// and a 600 dpi rendering can match.
double cellDifference(const Coverage& a, const Coverage& b) {
  if (a.cells.size() != b.cells.size()) return 1.0;
  double worst = 0;
  for (std::size_t i = 0; i < a.cells.size(); ++i) worst = std::max(worst, std::fabs(a.cells[i] - b.cells[i]));
  return worst;
}

// cropHeight applies to the received page only, so the reference must already cover the same part.
// A difference equal to the tolerance still matches.
std::string matchPage(const std::string& receivedPbm, Layout expected, const Coverage& reference, double tolerance,
                      unsigned long cropHeight) {
  const Coverage got = coverageOf(receivedPbm, expected, 0, cropHeight);
  if (got.cells.empty()) return receivedPbm + " cannot be read";
  const double diff = cellDifference(got, reference);
  if (diff <= tolerance) return "";
  std::ostringstream why;
  why << receivedPbm << " (" << got.width << "x" << got.height << ", black " << got.black << " against "
      << reference.black << ") differs from the reference by " << diff << " in one cell when read "
      << layoutName(expected);
  // Names every layout tried here that is within tolerance, to tell a wrongly turned page from
  // wrong content. TurnedLeftMirrored is not among those tried.
  for (Layout other : {Layout::Upright, Layout::Mirrored, Layout::UpsideDown, Layout::Turned}) {
    if (other == expected) continue;
    const double d = cellDifference(coverageOf(receivedPbm, other, 0, cropHeight), reference);
    if (d <= tolerance) why << "; it matches when read " << layoutName(other) << " (" << d << ")";
  }
  return why.str();
}

}  // namespace e2e
