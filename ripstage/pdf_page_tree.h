// The number of pages of a PDF read from the document itself, without a
// Ghostscript run, where the way to it is plain: the last trailer's /Root
// through classic cross-reference tables (the /Prev chain of incremental
// updates included) to a page tree whose every /Count agrees with the pages
// under it. Then Ghostscript counts the same pages. Anything else (a
// cross-reference stream, an encrypted or damaged document, a portfolio, a
// page tree whose counts disagree, which Ghostscript counts by its own rules)
// gives -1, and the count is asked of Ghostscript.
#pragma once

#include <cstdint>
#include <string>

#include "pdf_syntax.h"

// The pages of the document of size bytes that read gives, or -1.
int pageTreeCount(std::uint64_t size, const DocumentReader& read);

// The pages of the PDF file at path, or -1 (also when it cannot be read).
int pageTreeCountOfFile(const std::string& path);
