// The mono bitmap of one page: 1 bit per pixel, 1 = black dot, rows top first
// with no gap, (width + 7) / 8 bytes per row. Each row is stored mirrored: the
// pixel in column x is bit 2^(x % 8) of byte bpl - 1 - x / 8, so the positions
// that hold no pixel (when width is not a multiple of 8) lead every row.
#pragma once

#include <cstddef>
#include <vector>

struct MonoBitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> data;

  MonoBitmap() = default;
  // All paper (0). The storage of a page-sized bitmap is asked for in huge pages.
  MonoBitmap(int w, int h);

  static std::size_t bytesPerRow(int w) { return (static_cast<std::size_t>(w) + 7) / 8; }
  std::size_t bpl() const { return bytesPerRow(width); }
  unsigned char* row(int y) { return data.data() + bpl() * static_cast<std::size_t>(y); }
  const unsigned char* row(int y) const { return data.data() + bpl() * static_cast<std::size_t>(y); }
};
