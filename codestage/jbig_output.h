// JBIG coding of a mono bitmap into a plane file: one bi-level image entity
// (ITU-T T.82) and nothing else.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "mono_bitmap.h"

// Lines per stripe: height / 35, at most 128, at least 2.
unsigned long stripeLines(unsigned long height);

// Codes the bitmap into the plane file at path. The file is written under a
// temporary name in the same directory and renamed into place only when it is
// whole, so a reader never sees half a plane file. Returns 1 when written, 0
// when it could not be created or written (nothing is left behind then).
// The padding bits at the end of every row are cleared in place.
//
// With rowsNeeded, the coding may start while the bitmap is still being
// filled: before the coder reads any row of stripe s it calls rowsNeeded with
// the number of rows up to the end of that stripe, and goes on once it
// returns. It reads and clears no row past that number. When it returns false
// the rows never come: the coding stops there and no plane file is written.
using RowsNeeded = std::function<bool(int rows)>;
int bmp_to_jbg(const std::string& path, MonoBitmap& bitmap, const RowsNeeded& rowsNeeded = nullptr);
