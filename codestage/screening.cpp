#include "screening.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "threshold_tables.h"

ThresholdTable currentThresholdTable(const CodestageJob& job) {
  if (job.HalftoneFlagOFF == 1) return {MATRIX, 4};
  return {job.Halftone_tbl.data(), ClusterWidth};
}

// The two inner loops of the screening, built for several instruction sets
// (the byte de-interleaving of R, G, B vectorises from SSSE3 on) and picked
// at load time for the machine at hand.

// black[x] = 1 where pixel x is a black dot. Branch-free so that it vectorises.
__attribute__((target_clones("avx2", "ssse3", "default")))
void markBlackDots(const unsigned char* __restrict rgb, const unsigned char* __restrict thr,
                   unsigned char* __restrict black, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint16_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
    const std::uint16_t grey = static_cast<std::uint16_t>(76 * r + 150 * g + 30 * b) >> 8;
    black[x] = grey <= thr[x];
  }
}

// Pixel x is bit x % 8 of byte bpl - 1 - x / 8.
__attribute__((target_clones("avx2", "ssse3", "default")))
void packMirrored(const unsigned char* __restrict black, unsigned char* __restrict out, std::size_t bpl) {
  for (std::size_t k = 0; k < bpl; ++k) {
    const unsigned char* f = black + 8 * k;
    out[bpl - 1 - k] = static_cast<unsigned char>(f[0] | f[1] << 1 | f[2] << 2 | f[3] << 3 | f[4] << 4 |
                                                  f[5] << 5 | f[6] << 6 | f[7] << 7);
  }
}

RowScreener::RowScreener(int width, ThresholdTable table, const WatermarkPlacement* watermark)
    : width_(width),
      table_(table),
      watermark_(watermark),
      thresholds_(static_cast<std::size_t>(width)),
      black_(MonoBitmap::bytesPerRow(width) * 8, 0) {}

namespace {

// True when every byte of the row is 255: white paper, whatever the table.
// Looks at a block at a time so that a row with ink stops early.
bool allPaper(const unsigned char* rgb, std::size_t bytes) {
  constexpr std::size_t kBlock = 96;
  std::size_t at = 0;
  for (; at + kBlock <= bytes; at += kBlock) {
    unsigned char all = 0xFF;
    for (std::size_t i = 0; i < kBlock; ++i) all &= rgb[at + i];
    if (all != 0xFF) return false;
  }
  for (; at < bytes; ++at) {
    if (rgb[at] != 0xFF) return false;
  }
  return true;
}

}  // namespace

void RowScreener::useThresholdRow(int row) {
  if (row == thresholdRow_) return;
  thresholdRow_ = row;
  const std::size_t width = static_cast<std::size_t>(width_);
  const std::size_t period = static_cast<std::size_t>(table_.period);
  unsigned char* line = thresholds_.data();
  std::memcpy(line, table_.entries + static_cast<std::size_t>(row) * period, std::min(period, width));
  // The table row repeats over the width: double the filled part until it
  // covers the row (a whole number of periods each time).
  for (std::size_t filled = std::min(period, width); filled < width; filled *= 2) {
    std::memcpy(line + filled, line, std::min(filled, width - filled));
  }
}

void RowScreener::screen(const unsigned char* rgb, int y, unsigned char* out) {
  const std::size_t bpl = MonoBitmap::bytesPerRow(width_);
  if (allPaper(rgb, static_cast<std::size_t>(width_) * 3)) {
    std::memset(out, 0, bpl);
  } else {
    useThresholdRow(y % table_.period);
    markBlackDots(rgb, thresholds_.data(), black_.data(), width_);
    packMirrored(black_.data(), out, bpl);
  }
  if (watermark_) overlayRow(*watermark_, width_, y, out);
}

MonoBitmap screenPageReference(const unsigned char* raster, int width, int height, ThresholdTable table,
                               const WatermarkPlacement* watermark) {
  MonoBitmap bitmap(width, height);
  const std::size_t bpl = bitmap.bpl();
  for (int y = 0; y < height; ++y) {
    unsigned char* row = bitmap.row(y);
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = raster + (static_cast<std::size_t>(y) * width + x) * 3;
      unsigned char& byte = row[bpl - 1 - static_cast<std::size_t>(x) / 8];
      const unsigned char bit = static_cast<unsigned char>(1u << (x % 8));
      if (p[0] == 255 && p[1] == 255 && p[2] == 255 && !watermark) continue;
      const unsigned grey = (76u * p[0] + 150u * p[1] + 30u * p[2]) >> 8;
      const unsigned threshold = table.entries[(y % table.period) * table.period + (x % table.period)];
      if (grey <= threshold) {
        byte = static_cast<unsigned char>(byte | bit);
      } else {
        byte = static_cast<unsigned char>(byte & ~bit);
      }
      if (watermark) byte = static_cast<unsigned char>(byte | watermarkByteAt(*watermark, x, y));
    }
  }
  return bitmap;
}
