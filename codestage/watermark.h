// The watermark: choice of the image file, loading, and laying it over a page.
#pragma once

#include <string>
#include <vector>

#include "codestage_job.h"

// The file under the install directory for a page size name, media_flag and
// resolution choice, for example "WaterMark/WaterMarkdA4.bmp".
std::string watermarkFileName(const std::string& pageSize, int mediaFlag, int resolutionChoice);

// Every file name the table can give (for the build of the images).
const char* const* watermarkFileNames();

// Chooses the job's watermarkfile from its page size name, media_flag and
// resolutionChoice and logs it; `choiceName` is the WatermarkOptions choice,
// for the log only.
void chooseWatermark(CodestageJob& job, const std::string& choiceName);

// Reads the image at path: its width, height and pixel rows (into BMPbuffer).
// Returns 1 when loaded; any other result leaves the page without watermark.
int loadbmpWaterMark(const std::string& path, int* width, int* height, std::vector<unsigned char>* BMPbuffer);

// Where the watermark lies over a page of width W and height H.
struct WatermarkPlacement {
  const unsigned char* bits = nullptr;  // BMPbuffer
  int width = 0;                        // waterWidth
  int height = 0;                       // waterHeight
  bool centred = false;                 // shrunk page (ShrinkMode 2..9): centred, else top-left
  int dx = 0, dy = 0;                   // centring shift, (waterWidth - W) / 2 and (waterHeight - H) / 2
};

// The job's loaded watermark over a page of its shrinkMode.
WatermarkPlacement watermarkPlacement(const CodestageJob& job, int pageWidth, int pageHeight);

// The watermark byte ORed at pixel x of page row y, 0 where none lies.
unsigned char watermarkByteAt(const WatermarkPlacement& wm, int x, int y);

// Lays the watermark over one screened page row (bpl bytes, mirrored) with
// the same result as ORing watermarkByteAt(x, y) into the page byte of pixel
// x after every pixel's bit was written: a pixel's bit keeps the ORs made at
// it and at the later pixels of its byte; a padding bit keeps all of them.
void overlayRow(const WatermarkPlacement& wm, int pageWidth, int y, unsigned char* row);
