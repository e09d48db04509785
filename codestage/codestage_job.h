// One job of codestage: what the main process learns of the job before it
// forks the first page child (every child works on its own inherited copy),
// the job channel once it is open, and the token that the waits of the main
// process consult.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cancellation.h"
#include "job_channel.h"

// The width and height of the threshold tables.
inline constexpr int ClusterWidth = 128;
inline constexpr int ClusterHeight = 128;

struct CodestageJob {
  // jobIdText: argument 1, a plain decimal number.
  explicit CodestageJob(const std::string& jobIdText);
  // The token asks this object whether its channel is gone: it stays where it is.
  CodestageJob(const CodestageJob&) = delete;
  CodestageJob& operator=(const CodestageJob&) = delete;

  // Job identity, from argument 1.
  std::string JobIdChar;  // the job id as passed, in every file name
  int JobId = 0;          // its decimal value, the key of the job channel

  // Job choices.
  int media_flag = 1;          // 0 when the option text begins with "media=B5"
  std::string pageSizeName;    // page size marked in the PPD ("A4", "B5", "LTR", ...)
  int isDuplex = 0;            // 0 simplex, 1 "DuplexTumble", 2 "DuplexNoTumble"
  int resolutionChoice = 2;    // 1..5
  int shrinkMode = 0;          // 0..14
  int waterMark = 0;           // 1 when the job asks for a watermark; whether one was loaded is waterFile
  int gammaSelect = 0;         // 0..5

  // Threshold table in use.
  int HalftoneFlagOFF = 1;  // 1: the 4x4 MATRIX; 0: Halftone_tbl
  std::array<unsigned char, ClusterWidth * ClusterHeight> Halftone_tbl{};

  // Watermark, when waterMark asks for one.
  std::string watermarkfile;             // the path of the image file chosen for the job
  int waterFile = 0;                     // 1 once that image is loaded: only then is it laid over the pages
  int waterWidth = 0;
  int waterHeight = 0;
  std::vector<unsigned char> BMPbuffer;  // waterHeight rows of (waterWidth + 7) / 8 bytes, bottom row first

  // The size of a whole page file as ripstage announces it (header and
  // raster), taken from the job channel before the first page child is
  // forked; 0 when none was announced. A page file below it that stops
  // growing is lost as a page Ghostscript did not finish.
  long long expectedPageBytes = 0;

  // The job channel, once this process has opened it.
  std::optional<JobChannel> channel;

  // Stops the main process's waits when a termination signal has come, or
  // when the job channel it opened is gone (sendstage has ended the job).
  StopToken stop;
};

// True while the stage's marker ("ripstage", "codestage") of the job is in the workspace.
bool markerThere(const CodestageJob& job, const char* stage);
// True while ripstage's marker is there: ripstage has not ended.
bool ripstageRunning(const CodestageJob& job);

