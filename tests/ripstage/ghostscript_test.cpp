// Finding Ghostscript, the page count of a PDF with the real Ghostscript, the
// argument list of the rendering run, and stale files of an earlier job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "ghostscript_run.h"
#include "ghostscript_search.h"
#include "page_count.h"
#include "render_prologue.h"
#include "ripstage_test_support.h"
#include "stale_job_files.h"

namespace {

// The search reads PATH and GHOSTSCRIPT, which belong to the whole process. They are therefore put
// back after each test, so that the tests that follow do not see the changes.
class GhostscriptSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // getenv() may return null, which must not be used to build a std::string.
    savedPath_ = path != nullptr ? path : "";
    unsetenv("GHOSTSCRIPT");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("GHOSTSCRIPT");
  }
  std::string found() {
    std::string program;
    EXPECT_TRUE(findGhostscriptProg(gsfilePth_, program));
    return program;
  }
  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // declaration. Nothing exists at this path until a test creates it, so the driver's own copy is
  // missing at first.
  std::string gsfilePth_ = dir_ / "inst/Ghostscript/bin/gs";
  std::string savedPath_;
};

TEST_F(GhostscriptSearch, DriverCopyThenVariableThenPathThenUsrBin) {
  makeDir(dir_ / "dirgs");
  makeDir(dir_ / "dirgs/gs");  // a directory named gs is skipped
  makeDir(dir_ / "bin");
  writeFile(dir_ / "bin/gs", "#!/bin/sh\n", 0755);
  writeFile(dir_ / "afile", "");
  // The entries before the match are a missing directory, an empty entry, a plain file and a
  // directory whose gs is itself a directory. The search has to pass over all four to reach
  // bin/gs.
  setenv("PATH", ((dir_ / "none") + "::" + (dir_ / "afile") + ":" + (dir_ / "dirgs") + ":" + (dir_ / "bin")).c_str(), 1);
  EXPECT_EQ(found(), dir_ / "bin/gs");

  setenv("PATH", (dir_ / "dirgs").c_str(), 1);
  EXPECT_EQ(found(), "/usr/bin/gs");
  unsetenv("PATH");
  EXPECT_EQ(found(), "/usr/bin/gs");

  // From here on, each new source must win over the ones below it: the variable over the /usr/bin
  // fallback, then the driver's copy over the variable, which stays set. The value is used whole,
  // blank included, although the test makes no such file.
  setenv("GHOSTSCRIPT", "/some where/gs", 1);
  EXPECT_EQ(found(), "/some where/gs");

  makeDir(dir_ / "inst");
  makeDir(dir_ / "inst/Ghostscript");
  makeDir(dir_ / "inst/Ghostscript/bin");
  writeFile(gsfilePth_, "#!/bin/sh\n", 0755);
  EXPECT_EQ(found(), gsfilePth_);
}

// A PATH directory whose "gs" cannot be examined fails the search: which
// Ghostscript would run is unknown.
TEST_F(GhostscriptSearch, UnreadablePathEntryFailsTheSearch) {
  makeDir(dir_ / "loop");
  // The link points to itself. Unlike a missing entry, which just moves the search on, this error
  // leaves open whether a gs is there.
  symlink((dir_ / "loop/gs").c_str(), (dir_ / "loop/gs").c_str());  // stat gives ELOOP
  setenv("PATH", (dir_ / "loop").c_str(), 1);
  std::string program;
  EXPECT_FALSE(findGhostscriptProg(gsfilePth_, program));
}

TEST(PageCount, OutputParsing) {
  // The text must stand at the very start of the output and be followed by digits; a trailing
  // newline is optional. A leading blank or a warning line before it already gives -1.
  EXPECT_EQ(parsePageCount("PageCount: 12\n"), 12);
  EXPECT_EQ(parsePageCount("PageCount: 3"), 3);
  EXPECT_EQ(parsePageCount(" PageCount: 12\n"), -1);
  EXPECT_EQ(parsePageCount("   **** Warning: bad xref\nPageCount: 3\n"), -1);
  EXPECT_EQ(parsePageCount("PageCount: \n"), -1);
  EXPECT_EQ(parsePageCount(""), -1);
}

TEST(PageCount, SafeArgumentsReadOnlyTheSpoolFile) {
  std::vector<std::string> args = pageCountArguments("/tmp/a(b)\\c.pdf");
  // The path appears in two forms. The permission is a plain program argument and takes it
  // unchanged, while inside the PostScript string parentheses and backslashes need a backslash in
  // front, or they would be read as string syntax.
  std::vector<std::string> expected = {
      "gs", "-dNODISPLAY", "-dSAFER", "-q", "--permit-file-read=/tmp/a(b)\\c.pdf", "-c",
      "(/tmp/a\\(b\\)\\\\c.pdf) (r) file runpdfbegin (PageCount: ) print pdfpagecount = quit"};
  EXPECT_EQ(args, expected);
}

// The real Ghostscript counts the pages of PDF 1.4, 1.7 and 2.0 files under -dSAFER,
// also in a directory whose name holds parentheses and a backslash. Its own
// temporary directory is elsewhere, so only the granted read reaches the file.
TEST(PageCount, RealGhostscriptCountsPdfPages) {
  TempDir dir;
  makeDir(dir / "gstmp");
  setenv("TMPDIR", (dir / "gstmp").c_str(), 1);
  std::string odd = dir / "sp(o)o\\l";
  makeDir(odd);
  writeFile(dir / "doc.ps", pagesPostScript(3, "%%Pages: 3\n"));
  for (const char* level : {"1.4", "1.7", "2.0"}) {
    SCOPED_TRACE(level);
    std::string pdf = odd + "/doc" + level + ".pdf";
    makePdf(dir / "doc.ps", pdf, level);
    // Makes sure the file really has the wanted version; otherwise the loop could test the same
    // kind of PDF three times.
    ASSERT_EQ(readFile(pdf).substr(0, 8), std::string("%PDF-") + level);
    EXPECT_EQ(ghostscriptPageCount(pdf, "/usr/bin/gs", StopToken()), 3);
  }
  writeFile(odd + "/broken.pdf", "%PDF-1.4\nnothing here\n");
  // Either 0 or -1 is accepted here, as neither is a usable number of pages.
  EXPECT_LE(pdf_count_pages(odd + "/broken.pdf", "/usr/bin/gs", StopToken()), 0);
  unsetenv("TMPDIR");
}

TEST(PageCount, GhostscriptThatCannotRunGivesNoCount) {
  TempDir dir;
  writeFile(dir / "doc.pdf", "%PDF-1.4\n");
  EXPECT_EQ(pdf_count_pages(dir / "doc.pdf", dir / "missing-gs", StopToken()), -1);
}

TEST(GhostscriptRun, ArgumentListOutputPatternAndDevice) {
  RenderSettings settings;
  settings.input_filespec = "/opt/apps/vorn-vornlaser/bin/tmp/printfiles/12-printfile.ps";
  RenderPlan plan;
  plan.outfile = computeOutfileArg(settings);
  // The extension gives way to a pattern in which Ghostscript fills in the page number, padded to
  // at least three digits.
  EXPECT_EQ(plan.outfile, "/opt/apps/vorn-vornlaser/bin/tmp/printfiles/12-printfile%03d.ppm");
  plan.device = computeGsDevice(PPM_TYPE, 0);
  EXPECT_EQ(plan.device, "ppmraw");
  // The -g size is in pixels: at 600 dpi, 4958 by 7008 is about 8.26 by 11.68 inches, which is A4.
  plan.raster.width = 4958;
  plan.raster.height = 7008;
  plan.raster.xres = plan.raster.yres = 600;
  plan.pstrans = "0 neg 0 neg translate";
  plan.inputFile = "/tmp/kr730xdn_d00-a(b)c.pdf";
  // The order matters: -c starts the PostScript of the prologue, which has to run before the
  // document, and -f ends it and names the input. The parentheses in the file name stay unescaped
  // because it is a plain argument there.
  std::vector<std::string> expected = {"gs",
                                       "-sDEVICE=ppmraw",
                                       "-sOutputFile=/opt/apps/vorn-vornlaser/bin/tmp/printfiles/12-printfile%03d.ppm",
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
                                       "-f",
                                       "/tmp/kr730xdn_d00-a(b)c.pdf"};
  EXPECT_EQ(ghostscriptArguments(plan), expected);
  settings.input_filespec = "x.ps";
  EXPECT_EQ(computeOutfileArg(settings), "x%03d.ppm");
  // A dot at the very start is not taken as the beginning of an extension, so the pattern is added
  // to the whole name.
  settings.input_filespec = ".ps";
  EXPECT_EQ(computeOutfileArg(settings), ".ps%03d.ppm");
}

TEST(StaleJobFiles, OnlyPageAndPlaneFilesOfTheJobAreRemoved) {
  TempDir dir;
  // Page 1000 is included because %03d sets only a minimum width, so its name has four digits.
  const char* stale[] = {"4711-printfile001.ppm", "4711-printfile1000.ppm", "4711-outredelsejbg7.jbg",
                         "4711-outredjbg7.jbg"};
  // The job number must match as a whole, so 47110 and 14711 are other jobs. Page files need
  // digits alone between "printfile" and ".ppm", and nothing after that.
  const char* kept[] = {"4711-ripstage", "4711-codestage", "47110-printfile001.ppm", "14711-printfile001.ppm",
                        "4711-printfile.ppm", "4711-printfile001.ppm.x", "4711-printfileab1.ppm"};
  for (const char* name : stale) writeFile(dir / name, "x");
  for (const char* name : kept) writeFile(dir / name, "x");
  EXPECT_EQ(removeStaleJobFiles(dir.path(), "4711"), 4);
  for (const char* name : stale) EXPECT_FALSE(fileExists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fileExists(dir / name)) << name;
}

}  // namespace

namespace {

// Ghostscript may write a lot before it ends (warnings of a damaged PDF go to
// standard output): the count is still taken from the head, and the run never
// blocks on a full pipe.
TEST(PageCount, ReadsAllOutputOfGhostscript) {
  TempDir dir;
  writeFile(dir / "doc.pdf", "%PDF-1.4\n");
  // The script writes 4000 lines of 71 bytes, about 284 KB, far more than the 64 KiB a Linux pipe
  // holds by default. If the reader stopped after the first line, the script would block and never
  // end.
  writeFile(dir / "chatty-gs",
            "#!/bin/sh\nprintf 'PageCount: 4\\n'\ni=0\nwhile [ $i -lt 4000 ]; do\n"
            "  echo '   **** Warning: a long warning line from a damaged document, repeated'\n  i=$((i+1))\ndone\n",
            0755);
  EXPECT_EQ(pdf_count_pages(dir / "doc.pdf", dir / "chatty-gs", StopToken()), 4);
}

}  // namespace
