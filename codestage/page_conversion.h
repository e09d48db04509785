// Converting one page file into its black plane file. Runs in the page child.
#pragma once

#include <string>

#include "mono_bitmap.h"
#include "page_file.h"

// Converts the page file, announces the plane file on the job channel and
// removes the page file. A page that cannot be converted keeps its page file,
// gets no plane file, and is announced all the same, so that the reader of
// the channel finds no file under that name and ends the job. Returns 0 when
// converted, -1 when not.
int jbig_convert(const std::string& pagePath, const std::string& workspace);

// Reads and screens the page file into bitmap (with the job's table and
// watermark). Waits for the rest of a raster that is still being written.
// Returns false with the page's diagnostic written when it cannot.
bool screenPageFile(const std::string& pagePath, MonoBitmap& bitmap);

// The bitmap to code after screening: cut to the paper for ShrinkMode 10 and
// more, turned for the even pages of a DuplexNoTumble job.
void finishGeometry(MonoBitmap& bitmap, int page);
