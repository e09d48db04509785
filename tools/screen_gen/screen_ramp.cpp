// Screens a left-to-right grey ramp (black to white) with one of codestage's
// threshold tables and writes it as a PBM image, for a person to look at.
//
// Usage: screen_ramp matrix|fine|normal WIDTH HEIGHT > ramp.pbm
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mono_bitmap.h"
#include "screening.h"
#include "threshold_tables.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s matrix|fine|normal WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  ThresholdTable table{MATRIX, 4};
  if (std::strcmp(argv[1], "fine") == 0) table = {FINE_TAry_128, 128};
  if (std::strcmp(argv[1], "normal") == 0) table = {FINE_TAry_Normal_128, 128};
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width < 2 || height < 1) return 2;

  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = static_cast<unsigned char>(255 * x / (width - 1));
  MonoBitmap bitmap(width, height);
  RowScreener screener(width, table, nullptr);
  for (int y = 0; y < height; ++y) screener.screen(rgb.data(), y, bitmap.row(y));

  // PBM rows run left to right from the most significant bit: undo the mirroring.
  std::printf("P4\n%d %d\n", width, height);
  std::vector<unsigned char> row(bitmap.bpl());
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      if ((bitmap.row(y)[bitmap.bpl() - 1 - x / 8] >> (x % 8)) & 1) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  return std::ferror(stdout) ? 1 : 0;
}
