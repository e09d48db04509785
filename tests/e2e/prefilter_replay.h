// CUPS's own filters of a job in front of the driver (pdftopdf, pstops,
// bannertopdf, ...) run once more on the job's document, the way the
// scheduler ran them: the programs it started before ripstage, with the
// arguments and the environment it logged for the job (cupsd logs both at
// LogLevel debug). What they write is what ripstage was given.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct PrefilterRun {
  std::vector<std::string> filters;  // program paths, in chain order, up to ripstage
  std::vector<std::string> argv;     // argv[0] .. argv[5]; the document becomes argv[6]
  std::vector<std::string> env;      // "NAME=value" (masked entries left out)
};

// The prefilters of a job from the scheduler's log lines of that job; empty
// filters when the log does not show them.
PrefilterRun prefiltersOf(const std::string& jobLog);

// Runs the chain on document (the first filter reads it as argv[6], each later
// one the output of the one before) and writes the last output to outPath.
// Empty when every filter ended with status 0, else what went wrong.
std::string replayPrefilters(const PrefilterRun& run, const std::string& document, const std::string& outPath);

// The copies that the prefilter's output leaves to the printer: pdftopdf's
// "%%PDFTOPDFNumCopies : n" comment in a PDF. Copies that pstops asks for in
// PostScript are made by Ghostscript itself when it renders the pages, so
// they count as 1 here. 1 when nothing is said.
int copiesLeftToPrinter(const std::string& prefilterOutput);

// True when the file begins like a PDF document.
bool isPdf(const std::string& path);

}  // namespace e2e
