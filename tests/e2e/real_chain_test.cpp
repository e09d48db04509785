// Real-chain jobs: CUPS's own filters in front of the driver (pdftopdf,
// pstops, bannertopdf), everyday lp options and documents nobody here wrote.
// The ground truth of a job is what CUPS's prefilter makes of the document for
// the job's options (run again as the scheduler ran it), rendered by
// Ghostscript at the job's resolution and raster size: the printer must print
// exactly those sheets, in that order, each showing its own reference page.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e_fixture.h"
#include "page_image.h"
#include "prefilter_replay.h"

namespace e2e {
namespace {

// The lowest resolution: enough to tell the pages apart on the grid, and the
// jobs stay quick.
constexpr unsigned long kDpi = 200;
const std::string kResolution = "Resolution=200dpi";
// The fine screen without gamma keeps the grey share of the document.
const std::string kLinearScreen = "GammaDarkness=darkness5";
constexpr double kTolerance = 0.12;

struct Raster {
  unsigned long width = 0, height = 0;
};

// The A4 raster at kDpi: ripstage renders a PDF on the A4 box of 595 x 841
// points, and a PostScript document on its bounding box, which is 595 x 842
// points for every A4 document (pstops moves it to the trailer).
Raster a4Raster(bool pdf) { return {kDpi * 595 / 72, kDpi * (pdf ? 841 : 842) / 72}; }

struct ChainJob {
  const char* name;
  std::string document;
  std::vector<std::string> options;  // lp options
  std::size_t sheets;                // sheets printed: every page sent, its Copies= times
  Layout layout = Layout::Mirrored;  // how a sheet shows its reference page
};

// gtest prints a row by its name.
void PrintTo(const ChainJob& row, std::ostream* out) { *out << row.name; }

std::string document(const std::string& name) { return std::string(VORN_E2E_DOCUMENTS) + "/" + name; }

using PageHeader = std::map<std::string, std::string>;

// The settings of every page header sent ("> Key=Value;" lines), one map per
// page ended by "> Event=EndOfPage;".
std::vector<PageHeader> pageHeadersOf(const std::string& transcript) {
  std::vector<PageHeader> pages;
  PageHeader header;
  std::istringstream lines(transcript);
  for (std::string line; std::getline(lines, line);) {
    if (line == "> Event=EndOfPage;") {
      pages.push_back(header);
      header.clear();
      continue;
    }
    const auto equals = line.find('=');
    if (line.rfind("> ", 0) != 0 || line.back() != ';' || equals == std::string::npos) continue;
    const std::string key = line.substr(2, equals - 2);
    if (key.find('#') == std::string::npos) header[key] = line.substr(equals + 1, line.size() - equals - 2);
  }
  return pages;
}

// The sheets in the order the printer prints them, as indexes of the pages
// they show: page i, copies[i] times.
std::vector<std::size_t> sheetsOf(const std::vector<int>& copies) {
  std::vector<std::size_t> sheets;
  for (std::size_t i = 0; i < copies.size(); ++i) sheets.insert(sheets.end(), std::max(copies[i], 0), i);
  return sheets;
}

struct ChainReference {
  std::vector<Coverage> pages;  // Ghostscript's rendering of the prefilter's output
  int copies = 1;               // copies it leaves to the printer
  Raster raster;                // the job's raster
  std::string error;
};

class RealChainTest : public DriverTest, public ::testing::WithParamInterface<ChainJob> {
 protected:
  // The job's document through the prefilters the scheduler ran for it, with
  // the same arguments and environment, rendered at the job's raster (turned
  // back to landscape for a page that is printed turned).
  ChainReference referenceOf(int job, const std::string& doc, Layout layout) {
    ChainReference ref;
    const std::string dir = cups().root() + "/chain-reference-" + std::to_string(job);
    std::filesystem::create_directories(dir);
    const std::string prefiltered = dir + "/prefiltered";
    ref.error = replayPrefilters(prefiltersOf(cups().jobLog(job)), doc, prefiltered);
    if (ref.error.empty()) {
      ref.raster = a4Raster(isPdf(prefiltered));
      ref.copies = copiesLeftToPrinter(prefiltered);
      const bool turned = layout == Layout::TurnedLeftMirrored;
      const unsigned long width = turned ? ref.raster.height : ref.raster.width;
      const unsigned long height = turned ? ref.raster.width : ref.raster.height;
      ref.pages = renderGreyReference(prefiltered, kDpi, width, height, dir);
      if (ref.pages.empty()) ref.error = "Ghostscript rendered no page of " + prefiltered;
    }
    std::filesystem::remove_all(dir);
    return ref;
  }
};

// The copies of every page header; each header must name the A4 sheet and
// the A4 raster of the printer.
std::vector<int> expectA4Headers(const std::vector<PageHeader>& headers) {
  std::vector<int> copies;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE("page header " + std::to_string(i + 1));
    auto setting = [&](const std::string& key) {
      const auto it = headers[i].find(key);
      return it == headers[i].end() ? std::string("(not sent)") : it->second;
    };
    copies.push_back(std::atoi(setting("Copies").c_str()));
    EXPECT_EQ(setting("MediaSize"), "na_a4_210x297mm");
    EXPECT_EQ(setting("RasterObject.Width"), "4960");
    EXPECT_EQ(setting("RasterObject.Height"), "7008");
  }
  return copies;
}

TEST_P(RealChainTest, PrintsWhatCupsOwnFiltersMakeOfTheDocument) {
  const ChainJob& row = GetParam();
  std::vector<std::string> options = row.options;
  options.insert(options.end(), {"-o", kResolution, "-o", kLinearScreen});
  const PrintedJob printed = print(row.document, options);
  ASSERT_GT(printed.job, 0);
  const ChainReference ref = referenceOf(printed.job, row.document, row.layout);
  ASSERT_TRUE(ref.error.empty()) << ref.error;
  const auto expectedSheets = sheetsOf(std::vector<int>(ref.pages.size(), ref.copies));
  ASSERT_EQ(expectedSheets.size(), row.sheets) << "CUPS's own filters make " << ref.pages.size() << " page(s) of "
                                               << ref.copies << " copies: the table is wrong";

  const std::vector<PageHeader> headers = pageHeadersOf(printed.transcript);
  expectCompleted(printed, static_cast<int>(headers.size()));
  const auto sheets = sheetsOf(expectA4Headers(headers));
  ASSERT_EQ(printed.pages.size(), headers.size()) << "pages the printer could decode";
  for (std::size_t i = 0; i < printed.pages.size(); ++i) {
    const Coverage page = coverageOf(printed.pages[i], Layout::Upright);
    EXPECT_EQ(page.width, ref.raster.width) << "raster width of received page " << i + 1;
    EXPECT_EQ(page.height, ref.raster.height) << "raster height of received page " << i + 1;
  }
  EXPECT_EQ(sheets.size(), expectedSheets.size())
      << headers.size() << " page(s) sent for " << ref.pages.size() << " page(s) of " << ref.copies << " copies\n"
      << cups().jobDigest(printed.job);
  for (std::size_t s = 0; s < std::min(sheets.size(), expectedSheets.size()); ++s)
    EXPECT_EQ(matchPage(printed.pages[sheets[s]], row.layout, ref.pages[expectedSheets[s]], kTolerance), "")
        << "sheet " << s + 1 << " (received page " << sheets[s] + 1 << ") should show page "
        << expectedSheets[s] + 1 << " of Ghostscript's rendering of the prefilter's output";
}

// The quarter turn that TurnedLeftMirrored reads is the PPD's Plus90: the
// landscape page put on the portrait sheet by "90 rotate 0 595 neg translate"
// and mirrored like the printer's rows reads back as the landscape page.
TEST(TurnedLeftMirroredLayout, ReadsALandscapePageTurnedByPlus90) {
  const ScratchDir dir("vorn-turn-");
  const int dpi = 50;
  const Raster sheet{595 * dpi / 72, 842 * dpi / 72};
  const auto landscape = renderGreyReference(document("landscape.ps"), dpi, sheet.height, sheet.width, dir.path());
  ASSERT_EQ(landscape.size(), 1u);
  const std::string turned = dir.path() + "/turned.pbm";
  const std::string plus90 = "<</BeginPage {pop 90 rotate 0 595 neg translate}>> setpagedevice";
  const CommandResult r =
      run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pbmraw", "-r" + std::to_string(dpi),
           "-g" + std::to_string(sheet.width) + "x" + std::to_string(sheet.height), "-sOutputFile=" + turned, "-c",
           plus90, "-f", document("landscape.ps")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string received = dir.path() + "/received.pbm";
  ASSERT_TRUE(printersim::writePbm(received, printersim::asPrinted(PrinterSimulator::readPbm(turned))));
  EXPECT_LE(cellDifference(coverageOf(received, Layout::TurnedLeftMirrored), landscape[0]), kTolerance);
  // Without the mirroring the page reads wrong: the layout sees the difference.
  EXPECT_GT(cellDifference(coverageOf(turned, Layout::TurnedLeftMirrored), landscape[0]), kTolerance);
}

const std::string kSamplePdf = samplePath("sample.pdf");
const std::string kSamplePs = samplePath("sample.ps");

// One job per row: document, lp options, sheets printed, and how a sheet shows its page.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RealChainTest,
    ::testing::Values(
        // Copies: uncollated ones are left to the printer (or made by
        // Ghostscript for PostScript), collated ones made by the prefilter.
        ChainJob{"PsTwoCopies", kSamplePs, {"-n", "2", "-o", "collate=false"}, 6},
        ChainJob{"PsTwoCopiesCollated", kSamplePs, {"-n", "2", "-o", "collate=true"}, 6},
        ChainJob{"PdfTwoCopies", kSamplePdf, {"-n", "2", "-o", "collate=false"}, 6},
        ChainJob{"PdfTwoCopiesCollated", kSamplePdf, {"-n", "2", "-o", "collate=true"}, 6},
        // The prefilters turn, pick, put two on a sheet and scale.
        ChainJob{"PdfLandscape", kSamplePdf, {"-o", "landscape"}, 3},
        ChainJob{"PsLandscape", kSamplePs, {"-o", "landscape"}, 3},
        ChainJob{"PdfPageRange", kSamplePdf, {"-o", "page-ranges=2-3"}, 2},
        ChainJob{"PsPageRange", kSamplePs, {"-o", "page-ranges=2-3"}, 2},
        ChainJob{"PdfTwoUp", kSamplePdf, {"-o", "number-up=2"}, 2},
        ChainJob{"PsTwoUp", kSamplePs, {"-o", "number-up=2"}, 2},
        ChainJob{"PdfFitToPage", kSamplePdf, {"-o", "fit-to-page"}, 3},
        ChainJob{"PsFitToPage", kSamplePs, {"-o", "fit-to-page"}, 3},
        // A figure of another size inside page 2 leaves the page A4.
        ChainJob{"EmbeddedEpsFigure", document("embedded-figure.ps"), {}, 3},
        // A page of 842 x 595 points is turned onto the sheet, not cut.
        ChainJob{"LandscapeDocument", document("landscape.ps"), {}, 1, Layout::TurnedLeftMirrored},
        // Fitted to the page, pstops scales it upright onto the sheet.
        ChainJob{"LandscapeDocumentFitToPage", document("landscape.ps"), {"-o", "fit-to-page"}, 1},
        // Documents written by other programs: the CUPS test page (bannertopdf),
        // a form, groff's PostScript.
        ChainJob{"CupsTestPage", "/usr/share/cups/data/testprint", {}, 1},
        ChainJob{"CupsForm", "/usr/share/cups/data/form_english.pdf", {}, 1},
        ChainJob{"GroffManual", document("lp-manual.ps"), {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
