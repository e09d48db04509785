// The page count of a PDF, asked of Ghostscript. Both attempts run with
// -dSAFER and read access granted to the spool file alone; the second one
// names the file by its resolved path, for a spool directory reached through
// a symbolic link.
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

// The page count of the PDF at path asked of the Ghostscript program, or -1
// when Ghostscript gave none. The runs are cancellation points (JobStopped;
// Ghostscript is then stopped).
int pdf_count_pages(const std::string& path, const std::string& program, const StopToken& token);
