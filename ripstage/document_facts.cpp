/*
 * Collects what is known of a spooled document in one DocumentFacts. examineDocument goes first,
 * because it sets the type that countPdfPages tests before it counts. languageDeclaration opens
 * the file by itself and leaves the facts alone.
 */
#include "document_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cups_log.h"
#include "file_type.h"
#include "page_count.h"
#include "ripstage_tags.h"

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

void logUnopened(const std::string& path, int error) {
  logLine("Unable to open file '%s' for reading. fopen() returns errno %d (%s)\n", escapeControl(path).c_str(), error,
          std::strerror(error));
}

// A spooled document that cannot be read: the log line and the ERROR line for CUPS.
void reportUnreadable(const std::string& path) {
  // Saved before any logging, which may change errno.
  int error = errno;
  logUnopened(path, error);
  logLine("ERROR: The spooled document %s cannot be read (%s), most likely the temporary directory was cleaned "
          "while the job ran\n",
          escapeControl(path).c_str(), std::strerror(error));
}

}  // namespace

bool examineDocument(const std::string& input, DocumentFacts& facts) {
  facts.type = gess_file_type(input);
  // A file that cannot be opened was classified as PostScript, so it passes here and is reported
  // when the scan fails to open it.
  if (!renderableType(input, facts.type)) return false;
  if (!scanDocument(input, facts.scan)) {
    reportUnreadable(input);
    return false;
  }
  return true;
}

void countPdfPages(const std::string& input, const std::string& ghostscript, const StopToken& token,
                   DocumentFacts& facts) {
  if (facts.type == TYPE_PDF) facts.pdfPages = pdf_count_pages(input, ghostscript, token);
}

int languageDeclaration(const std::string& input, int verbose) {
  File file(std::fopen(input.c_str(), "r"), std::fclose);
  if (!file) {
    logUnopened(input, errno);
    return 0;
  }
  char line[80] = {};
  // An empty file makes fgets return null, which skips the search and gives 0.
  bool epsf = std::fgets(line, sizeof line, file.get()) != nullptr && std::strstr(line, " EPSF-") != nullptr;
  if (verbose) {
    logLine("%slanguage is %s\n", RIP_TAG, epsf ? "encapsulated postscript" : "not encapsulated postscript");
  }
  return epsf ? 1 : 0;
}
