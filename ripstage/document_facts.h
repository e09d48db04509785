// What ripstage learns about the spooled document: before the geometry its
// type, the statements of the document scan and whether its first line
// declares EPSF; while the pages render, a PDF's page count.
#pragma once

#include <string>

#include "cancellation.h"
#include "document_scan.h"
#include "file_type.h"

struct DocumentFacts {
  int type = TYPE_UNKNOWN;  // TYPE_POSTSCRIPT or TYPE_PDF once examined
  int pdfPages = 0;        // a PDF's page count, -1 when none was found; 0 for PostScript
  DocumentScan scan;       // copies, page count and bounding box statements
};

// Classifies the document and scans it. False, with the ERROR line for CUPS
// written, for a document that is neither PDF nor PostScript or cannot be read.
bool examineDocument(const std::string& input, DocumentFacts& facts);

// Counts the pages of an examined PDF into facts.pdfPages: from its page
// tree, or else by the Ghostscript program (a cancellation point:
// JobStopped); nothing for PostScript, whose page count is the scan's.
void countPdfPages(const std::string& input, const std::string& ghostscript, const StopToken& token,
                   DocumentFacts& facts);

// 1 when the first line of the document (at most 79 characters) declares
// EPSF (" EPSF-"), else 0; only logged.
int languageDeclaration(const std::string& input, int verbose);
