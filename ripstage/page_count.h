// The page count of a PDF: read from its page tree where the document leads
// to it plainly (pdf_page_tree.h), else asked of Ghostscript. Both attempts
// of Ghostscript run with -dSAFER and read access granted to the spool file
// alone; the second one names the file by its resolved path, for a spool
// directory reached through a symbolic link.
#pragma once

#include <string>
#include <vector>

#include "cancellation.h"

// The path as a PostScript string literal: "(", ")" and "\" escaped.
std::string postscriptString(const std::string& text);

// The Ghostscript arguments (argument 0 "gs" first) that print
// "PageCount: <n>" for the PDF at path.
std::vector<std::string> pageCountArguments(const std::string& path);

// The count from Ghostscript's output: it must begin with "PageCount: " and a
// decimal number; anything else gives -1.
int parsePageCount(const std::string& output);

// The page count of the PDF at path asked of the Ghostscript program (two
// attempts), or -1 when Ghostscript gave none; a cancellation point
// (JobStopped; Ghostscript is then stopped).
int ghostscriptPageCount(const std::string& path, const std::string& program, const StopToken& token);

// The page count of the PDF at path, from its page tree or else asked of the
// Ghostscript program; -1 when neither gave one. Logs the count.
int pdf_count_pages(const std::string& path, const std::string& program, const StopToken& token);
