// The printer application end to end on loopback: a printer added on the
// printer simulator, documents submitted with ipptool, the pages that arrive
// compared with Ghostscript's rendering of the same document.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cups/raster.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app_fixture.h"
#include "e2e_fixture.h"
#include "harness.h"
#include "page_check.h"
#include "private_cups.h"

namespace apptest {
namespace {

using e2e::Coverage;
using e2e::Layout;

// The fine screen without gamma keeps the grey share of the document, so the
// pages compare closely with Ghostscript's own 1-bit output.
const Attribute kLinearScreen{"keyword", "vorn-toner-density", "darkest"};
const Attribute kHighQuality{"enum", "print-quality", "5"};  // high: 600 dpi
constexpr double kTolerance = 0.12;

// documentPage counts from 1, and layout is how the received page lies compared with the upright
// reference.
struct ExpectedPage {
  int documentPage;
  Layout layout;
};

// The tests of a suite share one running application, while each printer gets its own simulator.
// AppDuplexTest inherits the same static pointer; its suite sets it up and clears it again for
// itself, which works because suites run one after another.
class AppPrintTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { app_ = std::make_unique<PrinterApp>(); }
  static void TearDownTestSuite() { app_.reset(); }

 protected:
  // A printer of its own on a fresh simulator.
  std::string addPrinter(const std::string& script = "", int ppm = 0) {
    // Assigning a new simulator destroys the previous one, so pages() and transcript() must be
    // read before the next addPrinter(). The simulator has to exist first because its socket URI
    // is what the application is given.
    sim_ = std::make_unique<PrinterSimulator>(script, 0, ppm);
    // The counter is not reset between tests, so a name is not used twice in the shared
    // application.
    const std::string name = "KR730DN-" + std::to_string(++printers_);
    app_->addPrinter(name, sim_->socketUri());
    return name;
  }

  // Prints and waits for the end of the job; the simulator is stopped, so its pages are complete.
  std::string print(const std::string& printer, const std::string& file, const std::string& format,
                    const std::vector<Attribute>& attributes) {
    const int job = app_->submit(printer, file, format, attributes);
    // The ASSERT macros return without a value and cannot stand in a function that returns a
    // string, so a failed submission is recorded here and the code goes on.
    EXPECT_GT(job, 0);
    const std::string state = app_->waitJobEnd(printer, job);
    sim_->stop();
    return state;
  }

  // Compares by position: entry i of expected describes the i-th page received. Call it after
  // print(), which has stopped the simulator. A failed ASSERT leaves only this helper, not the
  // test that called it.
  void expectPages(const std::string& document, const std::vector<ExpectedPage>& expected) {
    const std::vector<std::string> pages = sim_->pages();
    ASSERT_EQ(pages.size(), expected.size()) << sim_->transcript().substr(0, 3000);
    const Coverage first = e2e::coverageOf(pages[0], Layout::Upright);
    // The reference takes its pixel size from the first received page, so both sides are measured
    // on the same grid.
    const auto refs = e2e::renderReference(document, 600, first.width, first.height, scratch_.path() + "/ref");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_LE(static_cast<std::size_t>(expected[i].documentPage), refs.size());
      const Coverage ref = e2e::coverageOf(refs[expected[i].documentPage - 1], Layout::Upright);
      EXPECT_EQ(e2e::matchPage(pages[i], expected[i].layout, ref, kTolerance), "")
          << "received page " << i + 1 << " should be document page " << expected[i].documentPage;
    }
  }

  // The stages number jobs on their own, so the id comes from the print log and not from submit().
  // Requiring it to be above 0 keeps the check from passing just because no stage ever ran. The
  // workspace must then be empty as a whole, not only free of this job's files.
  void expectNoLeftovers() {
    const int stageJob = lastStageJobId(app_->printLog());
    ASSERT_GT(stageJob, 0);
    EXPECT_TRUE(e2e::leftoversOf(stageJob, app_->workspace()).empty())
        << ::testing::PrintToString(e2e::leftoversOf(stageJob, app_->workspace()));
    EXPECT_TRUE(std::filesystem::is_empty(app_->workspace()));
  }

  static std::unique_ptr<PrinterApp> app_;
  static int printers_;
  std::unique_ptr<PrinterSimulator> sim_;
  TempDir scratch_{"vorn-app-test"};
};

std::unique_ptr<PrinterApp> AppPrintTest::app_;
int AppPrintTest::printers_ = 0;

const std::vector<ExpectedPage> kSimplex{{1, Layout::Mirrored}, {2, Layout::Mirrored}, {3, Layout::Mirrored}};

TEST_F(AppPrintTest, PdfAndPostScriptArriveAsTheirPagesInOrder) {
  // ripstage renders the PDF at the paper's default box and the PostScript at
  // its bounding box, as through CUPS: both A4 at 600 dpi.
  struct Case {
    const char* name;
    const char* format;
    unsigned long height;
  };
  // The heights differ by the box used: 841 points at 600 dpi are 841 * 600 / 72 = 7008 whole
  // pixels, and 842 points are 7016. The width of 4958 is 595 points in both cases.
  for (const Case& c : {Case{"sample.pdf", "application/pdf", 7008}, Case{"sample.ps", "application/postscript", 7016}}) {
    const std::string name = c.name, format = c.format;
    SCOPED_TRACE(name);
    const std::string printer = addPrinter();
    EXPECT_EQ(print(printer, e2e::samplePath(name), format, {kLinearScreen, kHighQuality}), "completed");
    expectPages(e2e::samplePath(name), kSimplex);
    const Coverage page = e2e::coverageOf(sim_->pages()[0], Layout::Upright);
    EXPECT_EQ(page.width, 4958u);
    EXPECT_EQ(page.height, c.height);
    // One unlock for three pages shows that the document went out as a single job under one lock.
    EXPECT_EQ(e2e::countLines(sim_->transcript(), "> UnlockPrinter?"), 1);
    const std::string entry = e2e::printLogEntry(readTextFile(app_->printLog()), lastStageJobId(app_->printLog()));
    EXPECT_NE(entry.find("打印页数：3\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("打印机名称：" + printer + "\n"), std::string::npos) << entry;
    expectNoLeftovers();
  }
}

// sides is the IPP value submitted, command the text looked for in the transcript, and backSide
// the layout expected of page 2.
struct DuplexCase {
  const char* sides;
  const char* command;
  Layout backSide;
};

class AppDuplexTest : public AppPrintTest, public ::testing::WithParamInterface<DuplexCase> {};

// Duplex sends each pair back side first: 2, 1, then the last odd page.
TEST_P(AppDuplexTest, SendsPairsBackSideFirst) {
  const DuplexCase& c = GetParam();
  const std::string printer = addPrinter();
  EXPECT_EQ(print(printer, e2e::samplePath("sample.pdf"), "application/pdf",
                  {kLinearScreen, kHighQuality, {"keyword", "sides", c.sides}}),
            "completed");
  EXPECT_EQ(e2e::countLines(sim_->transcript(), std::string("> ") + c.command), 3);
  expectPages(e2e::samplePath("sample.pdf"), {{2, c.backSide}, {1, Layout::Mirrored}, {3, Layout::Mirrored}});
}

// The suffix is chosen by index, so the order of the values and the names in the lambda must stay
// in step.
INSTANTIATE_TEST_SUITE_P(BothEdges, AppDuplexTest,
                         ::testing::Values(DuplexCase{"two-sided-long-edge", "Sides=TwoSidedLongEdge;", Layout::UpsideDown},
                                           DuplexCase{"two-sided-short-edge", "Sides=TwoSidedShortEdge;", Layout::Mirrored}),
                         [](const auto& info) { return info.index == 0 ? std::string("LongEdge") : std::string("ShortEdge"); });

// Ghostscript's page files of a document, as ripstage has them rendered.
std::vector<std::string> ghostscriptPages(const std::string& document, const std::string& dir) {
  std::filesystem::create_directories(dir);
  const e2e::CommandResult r =
      e2e::run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-g4958x7008", "-r600x600",
                "-sOutputFile=" + dir + "/page-%03d.ppm", document}, 300);
  std::vector<std::string> pages;
  // A failed run skips the loop and returns no pages, which the caller's count check catches.
  // Otherwise the first missing number ends the list.
  for (int n = 1; r.status == 0; ++n) {
    // Rebuilds the name that %03d gave: page 7 is page-007.ppm and page 12 is page-012.ppm. The
    // padding fits page numbers below 100.
    const std::string path = dir + "/page-" + std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".ppm";
    if (!std::filesystem::exists(path)) break;
    pages.push_back(path);
  }
  return pages;
}

// A PWG raster (8-bit sGray, 600 dpi) of grey page files (R = G = B).
bool writePwgRaster(const std::vector<std::string>& ppms, const std::string& pwg) {
  const int fd = open(pwg.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  // Once false, ok stays false: every later step is joined to it with &&, so no more headers or
  // lines are written, but the raster and the descriptor are still closed.
  bool ok = raster != nullptr;
  for (const std::string& ppm : ppms) {
    std::ifstream in(ppm, std::ios::binary);
    std::string magic, comment;
    unsigned width = 0, height = 0, maxValue = 0;
    // The header is read as a magic line, one comment line, then width, height and maximum value.
    // The comment line must be there, or the size would be swallowed in its place.
    std::getline(in, magic);
    std::getline(in, comment);
    in >> width >> height >> maxValue;
    // Exactly one whitespace byte separates the header from the binary pixels. Left unread, it
    // would shift each colour value by one byte.
    in.get();
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), "sgray_8", 600, 600, "one-sided", nullptr);
    // The size computed from the media is replaced by that of the pixel data, since the reader of
    // the raster expects exactly that many lines and bytes. At 8 bits per grey pixel a line has as
    // many bytes as pixels.
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBytesPerLine = width;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(ppms.size());
    ok = ok && cupsRasterWriteHeader2(raster, &header);
    std::vector<char> rgb(std::size_t{width} * 3);
    std::vector<unsigned char> gray(width);
    for (unsigned y = 0; ok && y < height; ++y) {
      in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
      for (unsigned x = 0; x < width; ++x) {
        const auto r = static_cast<unsigned char>(rgb[3 * x]);
        // Taking red as the grey value is valid only if all three channels agree, so one coloured
        // pixel makes the whole conversion fail.
        ok = ok && r == static_cast<unsigned char>(rgb[3 * x + 1]) && r == static_cast<unsigned char>(rgb[3 * x + 2]);
        gray[x] = r;
      }
      ok = ok && cupsRasterWritePixels(raster, gray.data(), width) == width;
    }
  }
  // cupsRasterClose leaves the descriptor open, so it is closed separately and last.
  if (raster != nullptr) cupsRasterClose(raster);
  close(fd);
  return ok;
}

std::string fileBytes(const std::string& path) { return readTextFile(path); }

// The same page image reaches the printer as the same bits, whether it comes
// as a PDF (rendered by Ghostscript for ripstage) or as PWG raster.
TEST_F(AppPrintTest, PwgRasterOfTheRenderedPagesGivesTheSameBitsAsThePdf) {
  const std::vector<std::string> ppms = ghostscriptPages(e2e::samplePath("sample.pdf"), scratch_.path() + "/gs");
  ASSERT_EQ(ppms.size(), 3u);
  const std::string pwg = scratch_.path() + "/sample.pwg";
  ASSERT_TRUE(writePwgRaster(ppms, pwg)) << "the sample's pages are grey";

  std::vector<std::string> pdfPages;
  // The order matters: the PDF pass fills pdfPages, and the raster pass is compared with it. Both
  // use the same attributes, so a difference can only come from the path the document took.
  for (const auto& [file, format] : {std::pair<std::string, const char*>{e2e::samplePath("sample.pdf"), "application/pdf"},
                                     std::pair<std::string, const char*>{pwg, "image/pwg-raster"}}) {
    SCOPED_TRACE(format);
    const std::string printer = addPrinter();
    EXPECT_EQ(print(printer, file, format, {kHighQuality}), "completed");
    const std::vector<std::string> pages = sim_->pages();
    ASSERT_EQ(pages.size(), 3u) << sim_->transcript().substr(0, 3000);
    if (pdfPages.empty()) {
      // The contents are kept rather than the paths, because the next addPrinter() replaces the
      // simulator that received these pages.
      for (const std::string& page : pages) pdfPages.push_back(fileBytes(page));
      continue;
    }
    // Comparing inside EXPECT_TRUE keeps a failure message from dumping whole page images, as
    // EXPECT_EQ would.
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(fileBytes(pages[i]) == pdfPages[i]) << "page " << i + 1;
    expectNoLeftovers();
  }
}

TEST_F(AppPrintTest, JpegArrivesAsOnePageOfTheImage) {
  const std::string jpeg = scratch_.path() + "/page1.jpg";
  // At 150 dpi the image has a quarter of the printer's resolution in each direction, so it has to
  // be enlarged fourfold. The "fill" scaling below makes it cover the page, as the comparison with
  // the document's first page needs.
  ASSERT_EQ(e2e::run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeggray", "-r150", "-dFirstPage=1",
                      "-dLastPage=1", "-sOutputFile=" + jpeg, e2e::samplePath("sample.pdf")}).status, 0);
  const std::string printer = addPrinter();
  EXPECT_EQ(print(printer, jpeg, "image/jpeg", {kLinearScreen, kHighQuality, {"keyword", "print-scaling", "fill"}}),
            "completed");
  expectPages(e2e::samplePath("sample.pdf"), {{1, Layout::Mirrored}});
  expectNoLeftovers();
}

// The file has a PDF's first and last lines but no objects, so it passes for a PDF until it is
// rendered. expectNoLeftovers() also requires a job id in the print log, so even this failed job
// must have been logged and then cleaned up.
TEST_F(AppPrintTest, ANonPrintableDocumentIsNotShownAsCompleted) {
  const std::string bad = scratch_.path() + "/broken.pdf";
  e2e::writeFile(bad, "%PDF-1.4\nthis is no PDF at all\n%%EOF\n");
  const std::string printer = addPrinter();
  EXPECT_NE(print(printer, bad, "application/pdf", {}), "completed");
  EXPECT_TRUE(sim_->pages().empty());
  expectNoLeftovers();
}

}  // namespace
}  // namespace apptest
