// The ripstage program as CUPS runs it: a test install directory, a spool
// directory, a small PPD, the environment of a filter, and what a run leaves
// behind (page files, markers, spool files, status lines, the job channel).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ripstage_test_support.h"

// 200 dpi shrunk to 0.2: 40 dpi keeps the page files small.
inline constexpr const char* SMALL_PAGES = "Resolution=200dpi ShrinkMode=shrink9";
inline constexpr unsigned SMALL_DPI = 40;

inline constexpr const char* WRITING_LINE = "DEBUG[VORN-KR730DN][ripstage]:Writing ppmraw file\n";

struct RunResult {
  int exitStatus = -1;  // -1 when the program did not exit by itself
  std::string out, err;
};

class RipstageProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string spoolDir() const { return dir_ / "spool(1)"; }
  std::string workspace() const { return inst_ + "/tmp/printfiles/"; }
  std::string jobText() const { return std::to_string(jobId_); }
  std::string pageFile(int page) const;
  // How many page files of the job the workspace holds.
  int pageFileCount() const;
  std::string marker(const char* stage) const { return workspace() + jobText() + "-" + stage; }
  std::string cancelLog() const { return dir_ / "cancel.log"; }

  // Starts ripstage with the document on standard input; stdout and stderr go to files.
  pid_t start(const std::string& document, const std::string& options);
  // Waits for ripstage (at most limitSeconds, stretched for slow builds; then it is killed)
  // and collects its output.
  RunResult finish(pid_t pid, double limitSeconds = 120);
  RunResult run(const std::string& document, const std::string& options = SMALL_PAGES) {
    return finish(start(document, options));
  }

  std::string makeDocument(const std::string& name, const std::string& text);

  // What every way out leaves: the ripstage marker and the spool file gone,
  // the codestage marker untouched.
  void expectNoLeftovers();
  // A normal end: status 0, no ERROR line, no leftovers.
  void expectCleanEnd(const RunResult& result);
  // A failed job: status 1, exactly one ERROR line that contains culprit, no leftovers.
  void expectFailedJob(const RunResult& result, const std::string& culprit);

  TempDir dir_;
  std::string inst_ = dir_ / "inst";
  int jobId_ = uniqueJobId();
  std::map<std::string, std::string> env_;
  // A run has another stage of the job holding the job channel from the
  // moment ripstage has made it until ripstage has ended, as in a real chain
  // (ripstage alone removes its channel and page files at its end); false:
  // ripstage runs alone.
  bool company_ = true;
  std::unique_ptr<ChannelCompanion> companion_;
};

// The lines of text that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

// A raw PPM page file.
struct PpmImage {
  unsigned width = 0, height = 0;
  std::string pixels;  // width x height x 3 bytes, rows top first; empty when the file is no raw PPM
  bool dark(unsigned column, unsigned row) const;
  // Whether the pixel under a point of a page rendered at dpi (origin bottom left) is dark.
  bool darkAtPoint(double x, double y, unsigned dpi) const;
};
PpmImage readPpm(const std::string& path);

// Runs the CUPS filter (pstops, pdftopdf) of this system over input with the
// driver's PPD, as cupsd does for a job of the given copies and options; the
// path of its output, empty when the filter is not installed or failed.
std::string runCupsFilter(const std::string& filter, int copies, const std::string& options,
                          const std::string& input, const std::string& output);

// Renders a PostScript document with Ghostscript alone at the raster size and resolution given.
void renderWithGhostscript(const std::string& document, const std::string& output, unsigned width,
                           unsigned height, unsigned dpi);
