// Page geometry: which box of the page to render, upright or turned, at what
// raster size and resolution. Boxes are in PostScript points (1/72 inch).
//
// Everything here is a function of the document's facts (document_scan.h)
// and the job's choices; it reads no file, runs nothing and announces
// nothing, and only writes its diagnostics.
#pragma once

#include <string>

#include "page_box.h"

struct DocumentScan;

enum OutputFormat { PPM_TYPE };

inline constexpr int PORTRAIT = 0;
inline constexpr int LANDSCAPE = 1;
inline constexpr int ORIENTATION_UNSPECIFIED = 2;

// The render settings, filled once with fixed values (render_settings.h); the
// job's choices reach them through dpi.
struct RenderSettings {
  std::string input_filespec;
  int forceplain = 0;
  Box box;
  OutputFormat format_type = PPM_TYPE;
  int verbose = 1;
  float horizontal_border = 0.0f;
  unsigned xmax = 612;
  unsigned xsize = 0;
  float vertical_border = 0.0f;
  unsigned ymax = 792;
  unsigned ysize = 0;
  unsigned dpi = 600;
  int orientation = ORIENTATION_UNSPECIFIED;
};

// Raster size in pixels and resolution in dpi.
struct Raster {
  unsigned width = 0;
  unsigned height = 0;
  unsigned xres = 0;
  unsigned yres = 0;
};

// The resolution of a Resolution choice index scaled by a shrink mode (1 .. 14).
unsigned scaledDpi(int resolutionChoice, int shrinkMode);

// The default box of a page size name; A4's for a name outside the table and for none.
Box defaultBox(const std::string& paperSize);

// A box that can be rendered: width and height above 0, no side beyond
// MAX_BOX_SIDE points, and a page file size that fits a signed 32-bit number.
inline constexpr int MAX_BOX_SIDE = 4 * 842;
bool boxIsRenderable(const Box& box, unsigned dpi);

// The box to render: the bounding box the scan found, else (none found, or
// one that cannot be rendered at dpi) the default box of the paper size.
Box computeBoxToExtract(const DocumentScan& scan, const std::string& paperSize, unsigned dpi, int verbose);
int computeOrientation(const Box& box, const RenderSettings& settings);
// For a job whose pages the filter before ripstage has already turned onto
// the paper (pagesTurnedByFilter): a landscape box becomes the upright box of
// the turned page, so that it is not turned a second time. Returns the orientation.
int keepTurnedPagesUpright(Box& box, int orientation, bool turnedByFilter);
Box addBorders(const Box& box, int verbose, float horizontalBorder, float verticalBorder);
Raster computeSizeRes(int orientation, const Box& box, const RenderSettings& settings);
std::string computePstrans(const Box& box, int orientation, const Raster& raster);

// The portrait raster of the paper's default box at dpi.
Raster defaultPageRaster(const std::string& paperSize, unsigned dpi);
