// The two tags of ripstage's lines on standard error.
#pragma once

#include "install_paths.h"

// Begins ripstage's CUPS debug lines: "DEBUG:[VORN-KR730DN][ripstage]".
inline constexpr const char* RIP_DEBUG_TAG = RIPSTAGE_TAG;
// The same without "DEBUG:": the tag of the other lines, and the one that
// ripstage passes to the job channel operations.
inline constexpr const char* RIP_TAG = "[VORN-KR730DN][ripstage]";
