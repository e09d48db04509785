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

enum class JobEnd {
  Rendered,  // Ghostscript rendered the whole document
  Failed,    // nothing or not everything can be printed; the ERROR line is written
  Over,      // sendstage has ended the job (its channel is gone)
};
