// The render settings of the job (page_geometry.h): fixed values, the job's
// resolution, and the document to render.
#pragma once

#include <string>

#include "job_options.h"
#include "page_geometry.h"

// Fills the render settings that a command line of the program would give:
// nothing is parsed, the values are fixed, the dpi comes from the job's
// resolution and shrink mode, the input is the spool file. Writes each field
// to the log, one line each.
RenderSettings parseCommandLine(const std::string& spoolFile, const JobChoices& choices);

// Settles the input file name: the name when that file exists (a final link
// not followed), else the name with ".ps" when that exists, else the name.
std::string addPsToFilespec(const std::string& name, int verbose);
