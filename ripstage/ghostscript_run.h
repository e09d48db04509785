// The Ghostscript rendering run: output device, page file pattern, the
// expected size of one page file, the argument list and the exec of the child.
#pragma once

#include <string>
#include <vector>

#include "page_geometry.h"
#include "render_plan.h"

// The page file pattern: input_filespec without a final ".ps", then "%03d.ppm".
std::string computeOutfileArg(const RenderSettings& settings);

// "ppmraw" for the raw form of PPM_TYPE.
std::string computeGsDevice(OutputFormat format, int forceplain);

// Bytes of one complete page file as announced: width x height x 3 + 68.
int expectedPageSize(const Raster& raster);

struct RipJob;

// Announces the expected page size of the raster (job channel kind 1).
void writeSize(RipJob& job, unsigned width, unsigned height);

// The exact argument list of the rendering run, argument 0 ("gs") first: the
// device, page file pattern, size and resolution, the fixed options, then the
// prologue of render_prologue.h ("-c") and the input file ("-f").
std::vector<std::string> ghostscriptArguments(const RenderPlan& plan);

// Writes the settings and the command line of the run to the log.
void logGhostscriptRun(const RenderPlan& plan, const std::vector<std::string>& args);

// In the forked child: sends standard output to standard error (the CUPS
// pipe is never read, and Ghostscript writes PDF warnings there) and replaces
// the process by Ghostscript. Returns only when that failed, with errno set,
// after the log line.
void executeGhostscript(const std::string& program, const std::vector<std::string>& args);
