// Multi-page PDF and PostScript documents, copies and both duplex modes: every
// page arrives, in the order the printer needs, and each shows the right page
// of the document the right way round.
#include "e2e_fixture.h"

namespace e2e {
namespace {

// The fine screen without gamma ("darkness5") keeps the grey share of the
// document, so the pages compare closely with Ghostscript's own 1-bit output.
const std::string kLinearScreen = "GammaDarkness=darkness5";
constexpr double kTolerance = 0.12;

struct ExpectedPage {
  int documentPage;  // 1-based
  Layout layout;
};

class DocumentTest : public DriverTest {
 protected:
  void expectPages(const PrintedJob& printed, const std::string& document, int dpi,
                   const std::vector<ExpectedPage>& expected) {
    ASSERT_EQ(printed.pages.size(), expected.size()) << printed.transcript.substr(0, 4000);
    const Coverage first = coverageOf(printed.pages[0], Layout::Upright);
    const auto refs = reference(document, dpi, first.width, first.height);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_LE(static_cast<std::size_t>(expected[i].documentPage), refs.size());
      EXPECT_EQ(matchPage(printed.pages[i], expected[i].layout, refs[expected[i].documentPage - 1], kTolerance), "")
          << "received page " << i + 1 << " should be document page " << expected[i].documentPage;
    }
  }
};

// The scheduler's chain: CUPS's own pdftopdf or pstops, then the three stages.
void expectChain(const std::string& jobLog, const std::string& prefilter) {
  for (const std::string& step : {prefilter + " (", std::string("ripstage (application/vnd.cups-"),
                                  std::string("codestage (application/vnd.vornlaser-pages"),
                                  std::string("sendstage (application/vnd.vornlaser-jbig")})
    EXPECT_NE(jobLog.find("] " + step), std::string::npos) << "no step " << step;
}

TEST_F(DocumentTest, MultiPagePdfAndPostScriptArriveWholeAndInOrder) {
  const std::vector<ExpectedPage> simplex{{1, Layout::Mirrored}, {2, Layout::Mirrored}, {3, Layout::Mirrored}};
  for (const auto& [name, prefilter] : {std::pair<const char*, const char*>{"sample.pdf", "pdftopdf"},
                                        std::pair<const char*, const char*>{"sample.ps", "pstops"}}) {
    SCOPED_TRACE(name);
    const PrintedJob printed = print(samplePath(name), {"-o", kLinearScreen});
    expectChain(cups().jobLog(printed.job), prefilter);
    expectCompleted(printed, 3);
    EXPECT_EQ(countLines(printed.transcript, "> Event=EndOfPage;"), 3);
    EXPECT_EQ(countLines(printed.transcript, "> Sides=OneSided;"), 3);
    expectPages(printed, samplePath(name), 600, simplex);
  }
}

TEST_F(DocumentTest, PdfPagesHaveTheA4RasterOf600Dpi) {
  const PrintedJob printed = print(samplePath("sample.pdf"), {"-P", "1"});
  expectCompleted(printed, 1);
  ASSERT_EQ(printed.pages.size(), 1u);
  const Coverage page = coverageOf(printed.pages[0], Layout::Upright);
  EXPECT_EQ(page.width, 4958u);
  EXPECT_EQ(page.height, 7008u);
  EXPECT_EQ(countLines(printed.transcript, "> MediaSize=na_a4_210x297mm;"), 1);
  EXPECT_EQ(countLines(printed.transcript, "> RasterObject.Width=4960;"), 1);
}

TEST_F(DocumentTest, CopiesAreLeftToThePrinter) {
  const PrintedJob printed = print(samplePath("sample.pdf"), {"-n", "2", "-o", kLinearScreen});
  expectCompleted(printed, 3);
  EXPECT_EQ(countLines(printed.transcript, "> Copies=2;"), 3) << printed.transcript.substr(0, 3000);
  expectPages(printed, samplePath("sample.pdf"), 600, {{1, Layout::Mirrored}, {2, Layout::Mirrored}, {3, Layout::Mirrored}});
}

struct DuplexCase {
  const char* choice;
  const char* sides;
  Layout backSide;
};

class DuplexTest : public DocumentTest, public ::testing::WithParamInterface<DuplexCase> {};

// Duplex sends each pair back side first: 2, 1, then the last odd page.
// Long-edge back sides come turned, short-edge ones as every other page.
TEST_P(DuplexTest, SendsPairsBackSideFirst) {
  const DuplexCase& c = GetParam();
  const PrintedJob printed = print(samplePath("sample.pdf"), {"-o", std::string("Duplex=") + c.choice, "-o", kLinearScreen});
  expectCompleted(printed, 3);
  EXPECT_EQ(countLines(printed.transcript, std::string("> ") + c.sides), 3);
  expectPages(printed, samplePath("sample.pdf"), 600, {{2, c.backSide}, {1, Layout::Mirrored}, {3, Layout::Mirrored}});
}

INSTANTIATE_TEST_SUITE_P(BothChoices, DuplexTest,
                         ::testing::Values(DuplexCase{"DuplexNoTumble", "Sides=TwoSidedLongEdge;", Layout::UpsideDown},
                                           DuplexCase{"DuplexTumble", "Sides=TwoSidedShortEdge;", Layout::Mirrored}),
                         [](const auto& info) { return std::string(info.param.choice); });

}  // namespace
}  // namespace e2e
