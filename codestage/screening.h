// Screening a colour raster into the mono bitmap with a threshold table.
//
// Grey value L = (76 R + 150 G + 30 B) >> 8; a pixel is a black dot when
// L <= T, T the table entry at (y mod period, x mod period). Pure white
// (L = 255) stays paper with every table, since no entry exceeds 254.
#pragma once

#include <cstddef>
#include <vector>

#include "codestage_job.h"
#include "mono_bitmap.h"
#include "watermark.h"

struct ThresholdTable {
  const unsigned char* entries;  // period x period, row after row
  int period;                    // 4 for MATRIX, 128 for the fine screens
};

// The table the job uses: MATRIX when HalftoneFlagOFF, else Halftone_tbl.
ThresholdTable currentThresholdTable(const CodestageJob& job);

// Screens rows of a page into a bitmap, reusing its buffers from row to row.
class RowScreener {
 public:
  RowScreener(int width, ThresholdTable table, const WatermarkPlacement* watermark);
  // Screens the pixel row y (width x 3 bytes R, G, B) into bitmap row y.
  void screen(const unsigned char* rgb, int y, unsigned char* out);

 private:
  // Makes thresholds_ the table's row `row` repeated over the width.
  void useThresholdRow(int row);

  int width_;
  ThresholdTable table_;
  const WatermarkPlacement* watermark_;
  std::vector<unsigned char> thresholds_;  // the table row for y, repeated over the width
  std::vector<unsigned char> black_;       // 1 per black pixel, padded to whole bytes
  int thresholdRow_ = -1;
};

// The plain pixel-by-pixel form of the same screening: for each pixel, its bit
// is written, then the watermark byte is ORed into its page byte. Kept as the
// reference the fast form is checked against.
MonoBitmap screenPageReference(const unsigned char* raster, int width, int height, ThresholdTable table,
                               const WatermarkPlacement* watermark);
