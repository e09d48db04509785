// CUPS's own conformance files against the app: ipp-2.0.test (with
// ipp-1.1.test, which it includes) and ipp-everywhere.test (which includes
// ipp-2.0.test).
//
// The files print sample documents that Debian's cups-ipp-utils does not
// ship; the test lays out a copy of the files with documents of its own under
// the names they use. Tests that cannot apply and are skipped by the files
// themselves:
// - Print-URI and Send-URI: the app (PAPPL) offers neither operation;
// - the PWG raster samples at 150, 180, 360 and 720 dpi, and those in black_1,
//   cmyk_8, srgb_8 and srgb_16: the printer offers 200, 300 and 600 dpi in
//   sgray_8 only;
// - the remaining sgray_8 samples at 300 and 600 dpi except "onepage-a4":
//   made here from the project's sample (each takes a print run; one page
//   per resolution shows that PWG raster prints).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "app_fixture.h"
#include "harness.h"
#include "private_cups.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

const char* const kSuiteDir = "/usr/share/cups/ipptool";

void gs(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_EQ(e2e::run(argv, 300).status, 0);
}

// The test files and the documents they print, in one directory.
void layOutSuite(const std::string& dir) {
  for (const char* file : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
    fs::copy_file(std::string(kSuiteDir) + "/" + file, dir + "/" + file);
  }
  const std::string pdf = e2e::samplePath("sample.pdf"), ps = e2e::samplePath("sample.ps");
  fs::copy_file(pdf, dir + "/document-a4.pdf");
  fs::copy_file(ps, dir + "/document-a4.ps");
  gs({"-sDEVICE=pdfwrite", "-sPAPERSIZE=letter", "-dFIXEDMEDIA", "-dPDFFitPage", "-sOutputFile=" + dir + "/document-letter.pdf", pdf});
  gs({"-sDEVICE=ps2write", "-sPAPERSIZE=letter", "-dFIXEDMEDIA", "-dPDFFitPage", "-sOutputFile=" + dir + "/document-letter.ps", pdf});
  gs({"-sDEVICE=jpeg", "-r50", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + dir + "/color.jpg", pdf});
  gs({"-sDEVICE=jpeggray", "-r50", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + dir + "/gray.jpg", pdf});
  for (const char* dpi : {"300", "600"}) {
    const std::string sub = dir + "/pwg-raster-samples-" + dpi + "dpi/sgray-8";
    fs::create_directories(sub);
    gs({"-sDEVICE=pwgraster", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", std::string("-r") + dpi,
        "-sPAPERSIZE=a4", "-dFirstPage=1", "-dLastPage=1",
        "-sOutputFile=" + sub + "/onepage-a4-sgray-8-" + dpi + "dpi.pwg", pdf});
  }
}

// Every test of the run, "name [RESULT]" lines.
std::vector<std::string> results(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("[PASS]") != std::string::npos || line.find("[FAIL]") != std::string::npos ||
        line.find("[SKIP]") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

class ConformanceTest : public ::testing::Test {
 protected:
  void run(const std::string& file) {
    PrinterApp app;
    PrinterSimulator sim("", 0);
    app.addPrinter("KR730DN", sim.socketUri());
    TempDir dir("vorn-app-ipptool");
    layOutSuite(dir.path());
    const e2e::CommandResult r = e2e::run({"ipptool", "-t", "-T", "60", "-f", "document-a4.pdf", "-d",
                                           "filetype=application/pdf", app.printerUri("KR730DN"),
                                           dir.path() + "/" + file},
                                          1500);
    const std::vector<std::string> lines = results(r.output);
    int passed = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("[FAIL]"), std::string::npos) << line;
      passed += line.find("[PASS]") != std::string::npos;
    }
    EXPECT_GT(passed, 30) << r.output;
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 6000 ? r.output.size() - 6000 : 0);
  }
};

TEST_F(ConformanceTest, Ipp20) { run("ipp-2.0.test"); }

TEST_F(ConformanceTest, IppEverywhere) { run("ipp-everywhere.test"); }

}  // namespace
}  // namespace apptest
