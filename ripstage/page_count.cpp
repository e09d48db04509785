/*
 * Finds the number of pages of a PDF, trying the cheap way first. pdf_count_pages reads the page
 * tree and starts Ghostscript only when that gives no count. The Ghostscript way builds a small
 * PostScript program, captures the start of its output and parses it, with -1 meaning no count at
 * each step.
 */
#include "page_count.h"

#include <cstdlib>
#include <memory>

#include "child_process.h"
#include "cups_log.h"
#include "pdf_page_tree.h"
#include "ripstage_tags.h"
#include "statement_match.h"

namespace {

// "PageCount: " takes 11 characters, which leaves 20 for the number.
constexpr std::size_t OUTPUT_HEAD = 31;

// realpath allocates the result with malloc, hence std::free. A path that cannot be resolved comes
// back unchanged.
std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : path;
}

int runAttempt(const std::string& program, const std::string& path, const StopToken& token) {
  CapturedOutput output = runCapturingOutput(program, pageCountArguments(path), OUTPUT_HEAD, token);
  if (!output.started) {
    logLine("%s Failed to execute ghostscript to determine number of input pages!\n", RIP_TAG);
    return -1;
  }
  return parsePageCount(output.head);
}

}  // namespace

std::string postscriptString(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    // Without the escapes a name such as "a)b.pdf" would end the literal early and the rest would
    // run as PostScript; it becomes "(a\)b.pdf)".
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
  return out;
}

std::vector<std::string> pageCountArguments(const std::string& path) {
  std::string program = postscriptString(path) + " (r) file runpdfbegin (PageCount: ) print pdfpagecount = quit";
  // The permission takes the path as it is, while the program needs it as a literal. Both must
  // name the same file, or -dSAFER refuses the read.
  return {"gs", "-dNODISPLAY", "-dSAFER", "-q", "--permit-file-read=" + path, "-c", program};
}

int parsePageCount(const std::string& output) {
  int count = 0;
  // The text must stay the same as the one printed by pageCountArguments.
  return statementFound(output.c_str(), "PageCount: %d", &count, 1) ? count : -1;
}

int ghostscriptPageCount(const std::string& path, const std::string& program, const StopToken& token) {
  int pages = runAttempt(program, path, token);
  return pages == -1 ? runAttempt(program, resolvedPath(path), token) : pages;
}

int pdf_count_pages(const std::string& path, const std::string& program, const StopToken& token) {
  int pages = pageTreeCountOfFile(path);
  if (pages < 1) pages = ghostscriptPageCount(path, program, token);
  logLine("%sfind pdf file pages %d\n", RIP_TAG, pages);
  return pages;
}
