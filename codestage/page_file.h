// Reading a page file: the binary PPM that Ghostscript writes for each page.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_io.h"

struct PageHeader {
  std::string format;            // the first line, as read
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxValue = 0;
  off_t rasterOffset = 0;        // where the pixel rows begin
};

enum class HeaderStatus { Ok, NoFormatLine, NoSizeLine, NoMaxValueLine };

// Reads the header: the format line, comment lines ("#..."), the size line,
// comment lines, the maximum-value line. Lines run up to their line feed; a
// maximum-value line without one (the file ends in it) is missing.
HeaderStatus readPageHeader(std::FILE* file, PageHeader& header);

// The size line: digits before the first space give the width, digits after
// it the height; a carriage return or line feed ends it; any other character
// is skipped. Numbers too large to be a page saturate.
void parseSizeLine(const std::string& line, std::uint64_t& width, std::uint64_t& height);

// Bytes of the raster, or 0 when the size is zero or too large to be a page.
std::uint64_t rasterBytes(const PageHeader& header);
