// The page count read from a PDF's page tree. Where it gives a count, the
// real Ghostscript must count the same pages (every case is checked against
// it); where the way to the tree is not plain, it gives none and the count is
// left to Ghostscript.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "page_count.h"
#include "pdf_page_tree.h"
#include "ripstage_test_support.h"

namespace {

// Builds small PDFs as strings and compares the page count read from them with the expected one,
// where -1 means that no count is given. PdfBuilder writes the objects and a table with matching
// offsets, withUpdate appends a later revision, and treeCases varies or damages the results. The
// first test writes each case to a file and asks Ghostscript as well where a count was given. The
// second reads PDFs written by Ghostscript, and the last passes truncated documents through a
// callback instead of a file.
const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string PAGE = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

// A PDF of the given objects (object 1 first) with one cross-reference
// table; entryEnd is the two bytes that end each entry.
struct PdfBuilder {
  std::vector<std::string> objects;
  std::string trailerExtra;
  std::string entryEnd = " \n";

  std::string build() const {
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // The offset is taken before the object is appended, so it points at the first digit of the
      // object number, as the table requires.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // The table has one entry more than there are objects, because object 0 heads the list of free
    // entries.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f" + entryEnd;
    for (std::size_t offset : offsets) out += entry(offset, 0, 'n');
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  // Ten digits, a blank, five digits, a blank and the kind make 18 bytes; with the two of entryEnd
  // an entry has the fixed 20 bytes by which a reader finds entry n.
  std::string entry(std::size_t offset, int generation, char kind) const {
    char text[32];
    std::snprintf(text, sizeof text, "%010zu %05d %c", offset, generation, kind);
    return text + entryEnd;
  }
};

// A flat tree of n pages: objects 3 .. n+2 under object 2.
PdfBuilder flatTree(int pages, const std::string& count) {
  PdfBuilder pdf;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  // The count is inserted as text, so a case can give a wrong number, a real such as 3.0 or a
  // reference such as 9 0 R.
  pdf.objects = {CATALOG, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>"};
  for (int i = 0; i < pages; ++i) pdf.objects.push_back(PAGE);
  return pdf;
}

PdfBuilder flatTree(int pages) { return flatTree(pages, std::to_string(pages)); }

// Appends an update: the objects given (number, body) and a table for them
// whose trailer points back with /Prev; freed objects get an "f" entry.
std::string startXrefOf(const std::string& document) {
  // Searches from the end, since an updated document holds several startxref lines and the last
  // one counts. The 10 is the length of the keyword and its line feed; the document must contain
  // it.
  std::size_t at = document.rfind("startxref\n") + 10;
  return document.substr(at, document.find('\n', at) - at);
}

std::string withUpdate(const std::string& base, const std::vector<std::pair<int, std::string>>& changed,
                       const std::vector<int>& freed = {}) {
  std::string previous = startXrefOf(base);
  // The base is kept byte for byte and the update only appended, so the offsets in the older table
  // stay valid.
  std::string out = base;
  // Used only for its entry method, with the default line ending.
  PdfBuilder format;
  std::string table = "xref\n";
  for (const auto& [number, body] : changed) {
    std::size_t offset = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    // Each changed object gets a subsection of its own, "number 1", so the numbers need not be
    // consecutive.
    table += std::to_string(number) + " 1\n" + format.entry(offset, 0, 'n');
  }
  for (int number : freed) table += std::to_string(number) + " 1\n" + format.entry(0, 1, 'f');
  std::size_t xref = out.size();
  out += table + "trailer\n<< /Size 20 /Root 1 0 R /Prev " + previous + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// Replaces the first occurrence only, and returns the text unchanged when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct TreeCase {
  const char* what;
  std::string document;
  int pages;  // -1: left to Ghostscript
};

std::vector<TreeCase> treeCases() {
  PdfBuilder nested;
  nested.objects = {CATALOG,
                    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                    PAGE,
                    "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                    PAGE,
                    PAGE};
  PdfBuilder spelled;  // comments, escaped names, strings holding delimiters
  // The >> inside the comment and inside the string must not end the dictionary, the escaped
  // parenthesis must not close the string, and /Ty#70e is /Type, as #70 stands for p.
  spelled.objects = {"<< /Type /Catalog %% a comment >> in it\n /Pages 2 0 R /Lang (en \\) >> (nested) ) >>",
                     "<</Ty#70e/Pages/Kids[3 0 R 4 0 R]/Count 2/Note<6869>/Size 1.5>>", PAGE,
                     "<< /Type /Page /Parent 2 0 R /Title (a [ << ) /Rotate -90 /Flag true >>"};
  PdfBuilder crlf = flatTree(3);
  // Still two bytes, so the entries keep their length of 20.
  crlf.entryEnd = "\r\n";
  PdfBuilder cr = flatTree(3);
  cr.entryEnd = " \r";
  PdfBuilder encrypted = flatTree(3);
  encrypted.trailerExtra = " /Encrypt 9 0 R";
  PdfBuilder hybrid = flatTree(3);
  hybrid.trailerExtra = " /XRefStm 999";
  PdfBuilder noType = flatTree(2);
  noType.objects[0] = "<< /Pages 2 0 R >>";
  PdfBuilder portfolio = flatTree(1);
  portfolio.objects[0] = "<< /Type /Catalog /Pages 2 0 R /Collection << /Type /Collection >> >>";
  PdfBuilder font = flatTree(2);
  // Object n is at index n - 1: this replaces object 4, the second kid.
  font.objects[3] = "<< /Type /Font /Parent 2 0 R >>";
  PdfBuilder duplicate = flatTree(1, "2");
  duplicate.objects[1] = "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>";
  PdfBuilder cycle = flatTree(1, "2");
  // The second kid is object 2, the node itself, so following the kids without a check would not
  // end.
  cycle.objects[1] = "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>";
  PdfBuilder wrongInner = nested;
  wrongInner.objects[3] = replaced(nested.objects[3], "/Count 2", "/Count 3");
  // The root is raised along with the inner node, so the stated counts agree with each other (1 +
  // 3 = 4); only counting the inner node's two kids shows the error.
  wrongInner.objects[1] = replaced(nested.objects[1], "/Count 3", "/Count 4");
  PdfBuilder rootPage = flatTree(1);
  rootPage.objects[0] = "<< /Type /Catalog /Pages 3 0 R >>";

  const std::string three = flatTree(3).build();
  std::string moved = three;  // every offset one byte off
  // The header line is 9 bytes long, so the blank shifts everything after it while the recorded
  // offsets stay as they were.
  moved.insert(9, " ");
  // Puts a 1 before the number: the table at 347 is then sought at 1347, past the end of the
  // document.
  std::string badStart = replaced(three, "startxref\n", "startxref\n1");
  std::string selfPrev = withUpdate(three, {{4, PAGE}});
  // The trailer comes after its table, so changing /Prev there does not move the table that
  // startxref names.
  selfPrev = replaced(selfPrev, "/Prev " + startXrefOf(three), "/Prev " + startXrefOf(selfPrev));
  // Only the first entry in use loses its blank, which puts the entries after it one byte off the
  // 20-byte steps.
  std::string shortEntry = replaced(three, " 00000 n \n", " 00000 n\n");

  return {
      {"a flat tree", three, 3},
      {"a nested tree", nested.build(), 3},
      {"comments, escaped names and strings", spelled.build(), 2},
      {"entries ending in CR LF", crlf.build(), 3},
      {"entries ending in blank CR", cr.build(), 3},
      {"an update that adds a page",
       withUpdate(three, {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"}, {6, PAGE}}), 4},
      {"an update that replaces a page by a page tree",
       withUpdate(three, {{5, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>"}, {6, PAGE}}), 3},
      {"a root /Count above its kids", flatTree(3, "5").build(), -1},
      {"a root /Count below its kids", flatTree(3, "2").build(), -1},
      {"an inner /Count that disagrees", wrongInner.build(), -1},
      {"a /Count that is a reference", flatTree(1, "9 0 R").build(), -1},
      {"a /Count that is a real", flatTree(3, "3.0").build(), -1},
      {"no pages", flatTree(0).build(), -1},
      {"a kid given twice", duplicate.build(), -1},
      {"a tree that holds itself", cycle.build(), -1},
      {"a kid that is no page", font.build(), -1},
      {"a catalog without /Type", noType.build(), -1},
      {"a portfolio", portfolio.build(), -1},
      {"a catalog whose /Pages is a page", rootPage.build(), -1},
      {"an update that frees a page", withUpdate(three, {}, {4}), -1},
      {"encrypted", encrypted.build(), -1},
      {"a cross-reference stream beside the table", hybrid.build(), -1},
      {"offsets one byte off", moved, -1},
      {"startxref pointing elsewhere", badStart, -1},
      {"a /Prev that points to itself", selfPrev, -1},
      {"an entry of 19 bytes", shortEntry, -1},
      {"cut in the table", three.substr(0, three.find("trailer") - 15), -1},
      {"no startxref", three.substr(0, three.find("startxref")), -1},
      {"a header alone", "%PDF-1.4\n", -1},
      {"nothing", "", -1},
  };
}

TEST(PageTree, CountsWhatGhostscriptCountsOrLeavesItToGhostscript) {
  TempDir dir;
  for (const TreeCase& c : treeCases()) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "doc.pdf";
    writeFile(path, c.document);
    const int pages = pageTreeCountOfFile(path);
    EXPECT_EQ(pages, c.pages);
    // Ghostscript is run only where a count was given, so the damaged documents need not be
    // readable for it.
    if (pages > 0) {
      EXPECT_EQ(ghostscriptPageCount(path, "/usr/bin/gs", StopToken()), pages);
    }
  }
}

// Documents written by Ghostscript itself, at each compatibility level, are
// read, and counted as Ghostscript counts them; an encrypted one is left to it.
TEST(PageTree, DocumentsOfGhostscriptsPdfWriter) {
  TempDir dir;
  writeFile(dir / "doc.ps", pagesPostScript(12, ""));
  for (const char* level : {"1.4", "1.7", "2.0"}) {
    SCOPED_TRACE(level);
    makePdf(dir / "doc.ps", dir / "doc.pdf", level);
    EXPECT_EQ(pageTreeCountOfFile(dir / "doc.pdf"), 12);
  }
  makePdfCountedByGhostscript(dir / "doc.ps", dir / "locked.pdf");
  EXPECT_EQ(pageTreeCountOfFile(dir / "locked.pdf"), -1);
  // The full count goes on to Ghostscript where the page tree gave -1, and so still finds the 12
  // pages.
  EXPECT_EQ(pdf_count_pages(dir / "locked.pdf", "/usr/bin/gs", StopToken()), 12);
  EXPECT_EQ(pageTreeCountOfFile(dir / "missing.pdf"), -1);
}

// However the document is cut, the reading ends with an answer, and where it
// gives a count, it is the whole document's.
TEST(PageTree, EveryCutOfADocumentEnds) {
  const std::string whole =
      withUpdate(flatTree(3).build(), {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"}, {6, PAGE}});
  for (std::size_t length = 0; length < whole.size(); ++length) {
    std::string cut = whole.substr(0, length);
    // Reads past the end give an empty string and reads across it a shorter one; the offset is
    // checked first because substr throws when it lies beyond the size.
    auto read = [&cut](std::uint64_t offset, std::size_t size) {
      return offset < cut.size() ? cut.substr(offset, size) : std::string();
    };
    int pages = pageTreeCount(cut.size(), read);
    // A cut can leave the base document's 3 pages or the update's 4 readable; any other number
    // would be made up from a broken table.
    EXPECT_TRUE(pages == -1 || pages == 3 || pages == 4) << length;
  }
}

}  // namespace
