// What the rendering run needs, worked out before Ghostscript starts, and the
// ways a job of ripstage can end.
#pragma once

#include <string>

#include "page_geometry.h"

struct RenderPlan {
  std::string ghostscript;  // the Ghostscript program
  std::string inputFile;    // the spool file Ghostscript reads
  std::string pstrans;      // the translation (and turn) of the page geometry
  std::string device;
  std::string outfile;      // the page file pattern
  Raster raster;
  int epsf = 0;
  int verbose = 1;
};

// How a job that ran to its end ended. (A job that was stopped, by a
// termination signal or by sendstage's end of the job, ends by JobStopped.)
enum class JobEnd {
  Rendered,  // Ghostscript rendered the whole document
  Failed,    // nothing or not everything can be printed; the ERROR line is written
};
