// Converting one page file into its black plane file. Runs in the page child.
#pragma once

#include <string>

#include "codestage_job.h"
#include "mono_bitmap.h"
#include "page_file.h"

// What became of a page; the page child ends with it as its exit status.
enum class PageOutcome : int {
  Done = 0,          // converted, announced, page file removed
  Unreadable = 2,    // the page file could not be opened or read whole
  NotWritten = 3,    // the plane file could not be written
  NotAnnounced = 4,  // the plane file's name could not be put into the job channel
  Stalled = 5,       // the page file stopped growing below the announced size after ripstage ended
};

// Converts the page file with the job's table, watermark and geometry,
// announces the plane file's name on the job's channel (when it is open) and
// removes the page file. The page file may still be being written: the
// conversion starts once its header is whole and screens and codes each
// stripe as soon as its rows are in the file; the page is taken as whole at
// the end of its raster and at no less than job.expectedPageBytes. A page
// that is not converted and announced keeps its page file and leaves no plane
// file; nothing is announced for it.
PageOutcome jbig_convert(CodestageJob& job, const std::string& pagePath, const std::string& workspace);

// Reads and screens the page file into bitmap (with the job's table and
// watermark). Waits for the rest of a page file that is still being written.
// Returns false with the page's diagnostic written when it cannot.
bool screenPageFile(const CodestageJob& job, const std::string& pagePath, MonoBitmap& bitmap);

// The bitmap to code after screening: cut to the paper for ShrinkMode 10 and
// more, turned for the even pages of a DuplexNoTumble job.
void finishGeometry(const CodestageJob& job, MonoBitmap& bitmap, int page);
