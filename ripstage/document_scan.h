// The line scan of a document for its copies, page count and bounding box.
//
// The document is read in pieces of at most 199 characters, each ending at a
// line end or at the length limit, and each piece is matched against the
// statement patterns at its start (statement_match.h). What counts:
//
// - The DSC comments %%BoundingBox, %%Pages, %%Requirements: numcopies() and
//   %%PDFTOPDFNumCopies only among the document's own comments: its header
//   (from the first line up to %%EndComments, a %%Begin... line or the first
//   line that is no comment) and its trailer (after the last %%Trailer that
//   no further %%Page follows). A bounding box of the header wins; "(atend)"
//   there leaves it to the trailer.
// - The program statements of copies and page count (/#copies, a NumCopies
//   setpagedevice, /Count, /Pages) anywhere in the document.
// - Nothing between %%BeginDocument and %%EndDocument: an embedded document
//   (an EPS figure) has its own box and page count, not the page's.
#pragma once

#include <string>

#include "page_box.h"

// What the scan found.
struct DocumentScan {
  bool found_copies = false;
  bool found_pages = false;
  bool found_box = false;
  int copies = 0;  // the largest copies statement
  int pages = 0;   // the largest page-count statement
  Box box;         // adjusted bounding box
};

// Scans the whole document. False when it cannot be opened.
bool scanDocument(const std::string& path, DocumentScan& scan);
