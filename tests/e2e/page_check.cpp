#include "page_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "page_image.h"
#include "process.h"

namespace e2e {
namespace {

// Grid cell of pixel (x, y) of a received page, in document orientation.
int cellOf(unsigned long x, unsigned long y, unsigned long w, unsigned long h, Layout layout) {
  if (layout == Layout::Mirrored || layout == Layout::Turned) x = w - 1 - x;
  if (layout == Layout::UpsideDown || layout == Layout::Turned) y = h - 1 - y;
  const auto col = static_cast<int>(x * kGridColumns / w);
  const auto row = static_cast<int>(y * kGridRows / h);
  return row * kGridColumns + col;
}

}  // namespace

const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::Upright: return "upright";
    case Layout::Mirrored: return "mirrored";
    case Layout::UpsideDown: return "upside down";
    case Layout::Turned: return "turned by 180 degrees";
  }
  return "?";
}

Coverage coverageOf(const std::string& pbmPath, Layout layout, unsigned long cropWidth, unsigned long cropHeight) {
  printersim::Bitmap image;
  std::string error;
  Coverage c;
  if (!printersim::readPbm(pbmPath, image, error) || image.width == 0 || image.height == 0) return c;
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

std::vector<std::string> renderReference(const std::string& document, int dpi, unsigned long width,
                                         unsigned long height, const std::string& outDir) {
  std::filesystem::create_directories(outDir);
  const CommandResult r = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw",
                               "-r" + std::to_string(dpi), "-g" + std::to_string(width) + "x" + std::to_string(height),
                               "-sOutputFile=" + outDir + "/ref-%03d.pbm", document},
                              300);
  std::vector<std::string> pages;
  for (int n = 1; r.status == 0; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/ref-%03d.pbm", n);
    if (!std::filesystem::exists(outDir + name)) break;
    pages.push_back(outDir + name);
  }
  return pages;
}

double cellDifference(const Coverage& a, const Coverage& b) {
  if (a.cells.size() != b.cells.size()) return 1.0;
  double worst = 0;
  for (std::size_t i = 0; i < a.cells.size(); ++i) worst = std::max(worst, std::fabs(a.cells[i] - b.cells[i]));
  return worst;
}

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
  for (Layout other : {Layout::Upright, Layout::Mirrored, Layout::UpsideDown, Layout::Turned}) {
    if (other == expected) continue;
    const double d = cellDifference(coverageOf(receivedPbm, other, 0, cropHeight), reference);
    if (d <= tolerance) why << "; it matches when read " << layoutName(other) << " (" << d << ")";
  }
  return why.str();
}

}  // namespace e2e
