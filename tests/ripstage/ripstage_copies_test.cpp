// Copies of a job, wherever they are asked for: by CUPS through pstops or
// pdftopdf, or by the document itself. Ghostscript renders every page exactly
// once and the copies are announced for the page header; a collated job comes
// with its pages already repeated.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ripstage_program_fixture.h"

namespace {

constexpr int MARK_SLOTS = 6;

// Page k shows a black square in slot k, so a page file tells which page it is.
std::string markedPages(int pages, const std::string& header, const std::string& setup) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: " << pages << "\n" << header << "%%EndComments\n"
     << "%%BeginSetup\n" << setup << "%%EndSetup\n";
  for (int page = 1; page <= pages; ++page) {
    ps << "%%Page: " << page << " " << page << "\n0 setgray " << 40 + 80 * (page - 1) << " 400 40 40 rectfill\n"
       << "showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

// The page a page file shows: the one slot that is dark, 0 when none or several are.
int shownPage(const PpmImage& image) {
  int shown = 0;
  for (int slot = 1; slot <= MARK_SLOTS; ++slot) {
    if (!image.darkAtPoint(60 + 80 * (slot - 1), 420, SMALL_DPI)) continue;
    if (shown != 0) return 0;
    shown = slot;
  }
  return shown;
}

enum class Source { PostScript, Pdf };

struct CopiesCase {
  const char* what;
  Source source;
  const char* setup;     // PostScript of the document's own setup
  const char* filter;    // the CUPS filter in front of ripstage, "" for none
  int copies;            // the job's copies, given to the filter
  const char* options;   // the job's options, given to the filter
  std::vector<int> shown;  // the page each page file shows, in order; empty: only count them
  int pageFiles;
  const char* announcedCopies;
  const char* announcedPages;
};

TEST_F(RipstageProgram, EveryPageIsRenderedOnceAndCopiesAreAnnounced) {
  const CopiesCase cases[] = {
      {"pstops, 2 copies", Source::PostScript, "", "pstops", 2, "", {1, 2, 3}, 3, "2", "3"},
      {"pstops, 2 collated copies", Source::PostScript, "", "pstops", 2, "Collate=True", {1, 2, 3, 1, 2, 3}, 6, "1",
       "6"},
      {"pstops, 2 copies 2-up", Source::PostScript, "", "pstops", 2, "number-up=2", {}, 2, "2", "2"},
      {"document's NumCopies", Source::PostScript, "<< /NumCopies 2 >> setpagedevice\n", "", 1, "", {1, 2, 3}, 3,
       "2", "3"},
      {"document's #copies", Source::PostScript, "/#copies 2 def\n", "", 1, "", {1, 2, 3}, 3, "2", "3"},
      {"document's NumCopies through pstops", Source::PostScript, "<</NumCopies 3>>setpagedevice\n", "pstops", 1, "",
       {1, 2, 3}, 3, "3", "3"},
      {"pdftopdf, 2 copies", Source::Pdf, "", "pdftopdf", 2, "", {1, 2, 3}, 3, "2", "3"},
      {"pdftopdf, 2 collated copies", Source::Pdf, "", "pdftopdf", 2, "Collate=True", {1, 2, 3, 1, 2, 3}, 6, "1",
       "6"},
  };
  for (const CopiesCase& c : cases) {
    SCOPED_TRACE(c.what);
    jobId_ = uniqueJobId();
    std::string document = makeDocument("doc.ps", markedPages(3, "", c.setup));
    if (c.source == Source::Pdf) {
      makePdf(document, dir_ / "doc.pdf", "1.4");
      document = dir_ / "doc.pdf";
    }
    if (*c.filter != '\0') {
      document = runCupsFilter(c.filter, c.copies, c.options, document, dir_ / "filtered");
      if (document.empty()) GTEST_SKIP() << c.filter << " is not installed here";
    }
    RunResult result = run(document);
    expectCleanEnd(result);
    EXPECT_EQ(pageFileCount(), c.pageFiles);
    std::vector<int> shown;
    for (int page = 1; page <= pageFileCount(); ++page) shown.push_back(shownPage(readPpm(pageFile(page))));
    if (!c.shown.empty()) {
      EXPECT_EQ(shown, c.shown);
    }
    ChannelItems items = takeChannelItemsElsewhere(jobId_);
    EXPECT_EQ(items.copies, c.announcedCopies);
    EXPECT_EQ(items.pages, c.announcedPages);
    removeJobChannel(jobId_);
    runProgram({"/bin/rm", "-rf", workspace()});
  }
}

}  // namespace
