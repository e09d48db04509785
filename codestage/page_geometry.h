// Cutting an enlarged page back to the paper and turning back sides.
#pragma once

#include "mono_bitmap.h"

struct PageSize {
  int width;
  int height;
};

// The A4 sheet in pixels for a resolution choice: 1 -> 1200 dpi, 3 -> 300 dpi,
// any other -> 600 dpi.
PageSize fixedPageSize(int resolutionChoice);

// The top-left part of the page, fixedPageSize(resolutionChoice) large, in the
// same mirrored row layout: target row r holds the last bytes of source row r
// (its leftmost pixels) for every row but the last, which stays paper. What a
// smaller source does not cover stays paper.
MonoBitmap Zooming_Page(const MonoBitmap& source, int resolutionChoice);

// Turns the bitmap by 180 degrees in place within its first `width` bit
// positions of every row; the positions after them become paper.
void Image_head2back(MonoBitmap& bitmap);
