#include "document_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "cups_log.h"
#include "ripstage_tags.h"
#include "statement_match.h"

namespace {

// Where a statement counts: among the document's own comments (header and
// trailer), or on any line outside an embedded document.
enum class Where { OwnComments, AnyLine };

struct Statement {
  const char* pattern;
  Where where;
};

constexpr Statement COPIES_STATEMENTS[] = {
    {"/#copies %d", Where::AnyLine},
    {"%%%%PDFTOPDFNumCopies : %d", Where::OwnComments},
    {"%%%%Requirements: numcopies(%d)", Where::OwnComments},
    {"<< /NumCopies %d", Where::AnyLine},
    {"/NumCopies %d", Where::AnyLine},
};

constexpr Statement PAGES_STATEMENTS[] = {
    {"%%%%Pages: %d", Where::OwnComments},
    {"<< /Count %d", Where::AnyLine},
    {"/Pages %d", Where::AnyLine},
    {"/Count %d", Where::AnyLine},
};

constexpr const char* BOUNDING_BOX_PATTERN = "%%%%BoundingBox: %d %d %d %d";

constexpr int SCAN_PIECE = 200;  // pieces of at most 199 characters

// Where a piece of the document stands.
enum class Place { Header, Body, TrailerStart, Trailer, Embedded };

struct Position {
  bool first = true;
  bool inHeader = true;
  bool inTrailer = false;
  int nesting = 0;  // depth of %%BeginDocument
};

bool startsWith(const char* piece, const char* prefix) {
  return std::strncmp(piece, prefix, std::strlen(prefix)) == 0;
}

// The place of the piece; moves the position on past it.
Place placeOf(const char* piece, Position& at) {
  if (at.nesting > 0) {
    if (startsWith(piece, "%%BeginDocument")) ++at.nesting;
    if (startsWith(piece, "%%EndDocument")) --at.nesting;
    return Place::Embedded;
  }
  if (at.inHeader) {
    if (at.first || (piece[0] == '%' && !startsWith(piece, "%%Begin"))) {
      at.first = false;
      if (startsWith(piece, "%%EndComments")) at.inHeader = false;
      return Place::Header;
    }
    at.inHeader = false;
  }
  if (startsWith(piece, "%%BeginDocument")) {
    at.nesting = 1;
    return Place::Embedded;
  }
  if (startsWith(piece, "%%Trailer")) {
    at.inTrailer = true;
    return Place::TrailerStart;
  }
  // Pages after a trailer: that was an embedded figure's trailer, not the document's.
  if (startsWith(piece, "%%Page:")) at.inTrailer = false;
  return at.inTrailer ? Place::Trailer : Place::Body;
}

// Tries the statements that count at this place, each keeping the last value
// it read; true when any was found.
template <std::size_t N>
bool tryStatements(const char* piece, bool ownComment, const Statement (&statements)[N], int (&last)[N]) {
  bool any = false;
  for (std::size_t i = 0; i < N; ++i) {
    if (statements[i].where == Where::OwnComments && !ownComment) continue;
    int value = 0;
    if (statementFound(piece, statements[i].pattern, &value, 1)) {
      last[i] = value;
      any = true;
    }
  }
  return any;
}

template <std::size_t N>
int maxOf(int running, const int (&values)[N]) {
  for (int v : values) running = std::max(running, v);
  return running;
}

// a + b held at the limits of int (a box that large is refused as unrenderable).
int saturatedSum(int a, int b) {
  return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
}

// Moves the box to the origin, then snaps sizes close to 16K onto it.
Box adjustBoundingBox(Box box) {
  if (box.llx != 0 || box.lly != 0) {
    box.urx = saturatedSum(box.urx, box.llx);
    box.ury = saturatedSum(box.ury, box.lly);
    box.llx = 0;
    box.lly = 0;
  }
  if (box.urx >= 550 && box.urx <= 555) box.urx = 550;
  if (box.ury >= 763 && box.ury <= 766) box.ury = 763;
  return box;
}

// The bounding box found so far: the header's, else the one of the trailer
// the scan is in or has left last.
struct BoxFound {
  bool inHeader = false;
  bool inTrailer = false;
  Box box;
};

void tryBoundingBox(const char* piece, Place place, BoxFound& found) {
  int numbers[4];
  if (found.inHeader || !statementFound(piece, BOUNDING_BOX_PATTERN, numbers, 4)) return;
  found.box = adjustBoundingBox(Box{numbers[0], numbers[1], numbers[2], numbers[3]});
  found.inHeader = place == Place::Header;
  found.inTrailer = place == Place::Trailer;
  logLine("%s find boundingbox = %d %d %d %d \n", RIP_TAG, found.box.llx, found.box.lly, found.box.urx,
          found.box.ury);
}

}  // namespace

bool scanDocument(const std::string& path, DocumentScan& scan) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) return false;
  int copies[std::size(COPIES_STATEMENTS)] = {};
  int pages[std::size(PAGES_STATEMENTS)] = {};
  BoxFound box;
  Position at;
  char piece[SCAN_PIECE];
  while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
    Place place = placeOf(piece, at);
    if (place == Place::Embedded) continue;
    if (place == Place::TrailerStart || (place == Place::Body && startsWith(piece, "%%Page:"))) box.inTrailer = false;
    if (std::strncmp(piece, "Template default", 16) == 0) {
      logLine("DEBUG:[VORN-KR730DN] Template default\n");
      scan.pages = 1;
    }
    bool ownComment = place == Place::Header || place == Place::Trailer;
    if (tryStatements(piece, ownComment, COPIES_STATEMENTS, copies)) {
      scan.found_copies = true;
      scan.copies = maxOf(scan.copies, copies);
    }
    if (tryStatements(piece, ownComment, PAGES_STATEMENTS, pages)) {
      scan.found_pages = true;
      scan.pages = maxOf(scan.pages, pages);
    }
    if (ownComment) tryBoundingBox(piece, place, box);
  }
  scan.found_box = box.inHeader || box.inTrailer;
  if (scan.found_box) scan.box = box.box;
  return true;
}
