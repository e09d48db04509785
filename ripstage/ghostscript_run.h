// The Ghostscript rendering run: output device, page file pattern, the
// expected size of one page file, and the argument list.
#pragma once

#include <string>
#include <vector>

#include "page_geometry.h"

inline constexpr std::size_t OUTFILE_ARG_LIMIT = 80;

// The page file pattern: input_filespec without a final ".ps", then "%03d.ppm".
std::string computeOutfileArg(const RenderSettings& settings);

// "ppmraw" for the raw form of PPM_TYPE.
std::string computeGsDevice(OutputFormat format, int forceplain);

// Bytes of one complete page file as announced: width x height x 3 + 68.
int expectedPageSize(const Raster& raster);

// Announces the expected page size (job channel kind 1).
void writeSize(unsigned width, unsigned height);

// The exact argument list of the rendering run, argument 0 ("gs") first.
std::vector<std::string> ghostscriptArguments(const std::string& device, const std::string& outfile,
                                              const Raster& raster, const std::string& inputFile);

// In the forked child: logs the settings, finds Ghostscript, sends its
// standard output to standard error (the CUPS pipe is never read, and
// Ghostscript writes PDF warnings there) and replaces the process by it.
// Never returns; every failure ends the child with status 0.
[[noreturn]] void executeGhostscript(const std::string& pstrans, const std::string& device,
                                     const std::string& outfile, const Raster& raster,
                                     const std::string& inputFile, int epsf, int verbose);
