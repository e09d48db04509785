// Process-wide state of codestage. The main process sets all of it before the
// first page child is forked; every child reads its own inherited copy.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "job_channel.h"

// Job identity, from argument 1.
extern std::string JobIdChar;
extern int JobId;

// Job choices.
extern int media_flag;             // 0 when the option text begins with "media=B5"
extern std::string pageSizeName;   // page size marked in the PPD ("A4", "B5", "LTR", ...)
extern int isDuplex;               // 0 simplex, 1 "DuplexTumble", 2 "DuplexNoTumble"
extern int resolutionChoice;       // 1..5, initially 2
extern int shrinkMode;             // 0..14
extern int waterMark;              // 1 when a watermark is requested
extern int gammaSelect;            // 0..5

// Threshold table in use.
extern int HalftoneFlagOFF;               // 1: the 4x4 MATRIX; 0: Halftone_tbl
extern unsigned char Halftone_tbl[128 * 128];
inline constexpr int ClusterWidth = 128;
inline constexpr int ClusterHeight = 128;

// Watermark.
extern std::string watermarkfile;         // full path of the chosen file
extern int waterFile;                     // 1 when loaded
extern int waterWidth;
extern int waterHeight;
extern std::vector<unsigned char> BMPbuffer;  // waterHeight rows of (waterWidth + 7) / 8 bytes, bottom row first

// The job channel, and true once it is open in this process.
extern JobChannel jobChannel;
extern bool channelOpen;

// The termination signal received (0 while none). The handler only records
// it; the main process acts on it at its next waiting point.
extern volatile std::sig_atomic_t pendingSignal;
