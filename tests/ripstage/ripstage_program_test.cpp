// The ripstage program as CUPS runs it, with the real Ghostscript: page files,
// stage markers, spool file and job channel. (Cancellation: ripstage_waits_test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render_prologue.h"
#include "ripstage_program_fixture.h"

namespace {

struct DocumentCase {
  const char* what;
  bool pdf;
  const char* header;  // PostScript statements of the document
  unsigned width, height;  // page raster at 40 dpi
};

TEST_F(RipstageProgram, RendersEveryPageOfPdfAndPostScript) {
  const DocumentCase cases[] = {
      {"PDF without statements: A4 default box", true, "", 330, 467},
      {"PostScript with pages and bounding box", false, "%%Pages: 3\n%%BoundingBox: 18 18 402 577\n", 233, 330},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    std::string ps = makeDocument("doc.ps", pagesPostScript(3, c.header));
    std::string document = ps;
    if (c.pdf) {
      document = dir_ / "doc.pdf";
      makePdf(ps, document, "1.4");
    }
    // Files an earlier job of the same id left behind must not become pages of this one.
    makeDir(inst_ + "/tmp");
    makeDir(workspace());
    writeFile(pageFile(4), "stale");
    writeFile(workspace() + jobText() + "-outredelsejbg4.jbg", "stale");

    RunResult result = run(document);
    expectCleanEnd(result);
    EXPECT_EQ(result.out, WRITING_LINE);
    int expectedSize = static_cast<int>(c.width * c.height * 3 + 68);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      PpmImage ppm = readPpm(pageFile(page));
      ASSERT_FALSE(ppm.pixels.empty());
      EXPECT_EQ(ppm.width, c.width);
      EXPECT_EQ(ppm.height, c.height);
      EXPECT_GE(readFile(pageFile(page)).size(), static_cast<std::size_t>(expectedSize));
    }
    EXPECT_FALSE(fileExists(pageFile(4)));
    EXPECT_FALSE(fileExists(workspace() + jobText() + "-outredelsejbg4.jbg"));

    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, "1");
    EXPECT_EQ(items.pages, "3");
    EXPECT_EQ(items.size, std::to_string(expectedSize));
    EXPECT_NE(readFile(inst_ + "/ravlen_print_log").find("任务编号：" + jobText() + "\n"), std::string::npos);
    EXPECT_FALSE(fileExists(cancelLog()));
    removeJobChannel(jobId_);
  }
}

// A recording Ghostscript shows the exact argument list; what it writes on
// standard output must reach the log, never the CUPS pipe.
TEST_F(RipstageProgram, GivesGhostscriptTheExactArgumentList) {
  std::string recorded = dir_ / "args";
  writeFile(dir_ / "record-gs",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + recorded +
                "\"\necho output-of-ghostscript\n",
            0755);
  env_["GHOSTSCRIPT"] = dir_ / "record-gs";
  env_.erase("PPD");  // no PPD: 600 dpi on the A4 default box
  std::string document = makeDocument("doc.ps", pagesPostScript(1, ""));
  RunResult result = run(document, "");
  expectCleanEnd(result);
  EXPECT_EQ(result.out, WRITING_LINE);
  EXPECT_NE(result.err.find("output-of-ghostscript\n"), std::string::npos);

  std::vector<std::string> args;
  std::istringstream lines(readFile(recorded));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 15u);
  std::vector<std::string> fixed = {"-sDEVICE=ppmraw",
                                    "-sOutputFile=" + workspace() + jobText() + "-printfile%03d.ppm",
                                    "-g4958x7008",
                                    "-r600x600",
                                    "-q",
                                    "-dNOPAUSE",
                                    "-dSAFER",
                                    "-dBATCH",
                                    "-dPARANOIDSAFER",
                                    "-dNOMEDIAATTRS",
                                    "-dNumRenderingThreads=4",
                                    "-c",
                                    renderPrologue("0 neg 0 neg translate"),
                                    "-f"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 14), fixed);
  std::string spoolPrefix = spoolDir() + "/kr730xdn_d00-";
  EXPECT_EQ(args[14].rfind(spoolPrefix, 0), 0u) << args[14];
  EXPECT_EQ(args[14].size(), spoolPrefix.size() + 6 + 4);
  EXPECT_EQ(args[14].substr(args[14].size() - 4), ".pdf");

  ChannelItems items = takeChannelItemsElsewhere(jobId_);
  EXPECT_EQ(items.copies, "1");
  EXPECT_EQ(items.pages, "1");
  EXPECT_EQ(items.size, "104237060");
}

// Statements of 0 pages or copies and a bounding box of no size: at least one
// of each is announced, and the page has the paper size's default box.
TEST_F(RipstageProgram, DegenerateStatementsGiveOnePageOfThePaperSize) {
  std::string document = makeDocument(
      "eps.ps", pagesPostScript(1, "%%Requirements: numcopies(0)\n%%Pages: 0\n%%BoundingBox: 0 0 0 0\n"));
  RunResult result = run(document, std::string(SMALL_PAGES) + " PageSize=Letter");
  expectCleanEnd(result);
  EXPECT_NE(result.err.find("cannot be rendered"), std::string::npos);
  PpmImage ppm = readPpm(pageFile(1));
  EXPECT_EQ(ppm.width, 339u);   // 611 points at 40 dpi
  EXPECT_EQ(ppm.height, 439u);  // 791 points
  ChannelItems items = takeChannelItemsElsewhere(jobId_);
  EXPECT_EQ(items.copies, "1");
  EXPECT_EQ(items.pages, "1");
  EXPECT_EQ(items.size, std::to_string(339 * 439 * 3 + 68));
}

}  // namespace
