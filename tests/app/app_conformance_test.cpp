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
// - Print-Job with job-hold-until: PAPPL 1.3 holds the job but its answer
//   lacks the job-state-reasons the file expects (a PAPPL matter);
// - of the required attributes of PWG 5100.14: identify-actions (the printer
//   has no display, light or sound to identify itself with) and
//   overrides-supported (PAPPL 1.3 has no page overrides);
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

// The tests that cannot pass here (see above), and the only attributes the
// required-attributes test may miss.
const char* const kKnownFailures[] = {"Print-Job with job-hold-until",
                                      "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"};
const char* const kKnownMissing[] = {"identify-actions", "overrides-supported"};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The "EXPECTED:" lines that do not name a known missing attribute.
std::vector<std::string> unexpectedMisses(const std::string& output) {
  std::vector<std::string> misses;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!contains(line, "EXPECTED:") || contains(line, "EXPECTED: STATUS") ||
        contains(line, "EXPECTED: job-state-reasons")) {
      continue;
    }
    bool known = false;
    for (const char* attribute : kKnownMissing) known = known || contains(line, attribute);
    if (!known) misses.push_back(line);
  }
  return misses;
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
    // The files expect printer-up-time > 0: a printer asked in its first second answers 0.
    ASSERT_TRUE(e2e::waitFor([&] { return app.printerUpTime("KR730DN") > 0; }, 30));
    TempDir dir("vorn-app-ipptool");
    layOutSuite(dir.path());
    const e2e::CommandResult r = e2e::run({"ipptool", "-t", "-T", "60", "-f", "document-a4.pdf", "-d",
                                           "filetype=application/pdf", app.printerUri("KR730DN"),
                                           dir.path() + "/" + file},
                                          1500);
    const std::vector<std::string> lines = results(r.output);
    int passed = 0;
    for (const std::string& line : lines) {
      bool known = false;
      for (const char* name : kKnownFailures) known = known || contains(line, name);
      if (!known) {
        EXPECT_FALSE(contains(line, "[FAIL]")) << line;
      }
      passed += contains(line, "[PASS]");
    }
    EXPECT_GT(passed, 30) << r.output;
    EXPECT_TRUE(unexpectedMisses(r.output).empty()) << ::testing::PrintToString(unexpectedMisses(r.output));
    // A file that stops early (a document it cannot read) ends without its last tests.
    EXPECT_TRUE(contains(r.output, "Print-Job with job-hold-until")) << r.output;
  }
};

TEST_F(ConformanceTest, Ipp20) { run("ipp-2.0.test"); }

TEST_F(ConformanceTest, IppEverywhere) { run("ipp-everywhere.test"); }

}  // namespace
}  // namespace apptest
