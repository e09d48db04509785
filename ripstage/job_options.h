// The job's choices: the connection kind from DEVICE_URI and the marked PPD
// choices (page size, Resolution, ShrinkMode; the colour mode, duplex, input
// slot and watermark are only logged).
#pragma once

#include <string>

#include "device_uri.h"

// The choices of the job that change what ripstage renders.
struct JobChoices {
  int resolutionChoice = 2;          // 2 (600 dpi), 3 (300), 4 (200), 5 (1200*600: 600)
  int shrinkMode = 1;                // 1 .. 14
  std::string paperSize;             // name of the marked page size, empty when none
  bool pagesTurnedByFilter = false;  // the job asks for landscape: pstops or pdftopdf has turned the pages
};

// Resolution choice name -> resolutionChoice; current for an unknown name or none.
int resolutionChoiceOf(const char* choice, int current);

// ShrinkMode choice name -> shrinkMode: "shrink1" .. "shrink14" give 1 .. 14,
// any other name 1 (with a diagnostic), none leaves current.
int shrinkModeOf(const char* choice, int current);

// Whether the job's options have the filter before ripstage (pstops,
// pdftopdf) turn every page a quarter onto the paper: "landscape" (unless
// "no", "off" or "false"), else "orientation-requested" 4 or 5.
bool pagesTurnedByOptions(const char* optionsText);

// Opens the PPD named by the PPD variable, marks its defaults and the job's
// options (argument 5) over them, and returns the choices; the colour mode,
// duplex, input slot and watermark are logged.
JobChoices readJobOptions(const char* optionsText);

// Reads DEVICE_URI: false, with a DEBUG line that names the scheme, when it
// names a device the driver cannot drive (device_uri.h); then the job ends at
// once and sendstage tells CUPS why. Otherwise sets device_type and logs it.
bool takeDeviceUri(int& device_type);
