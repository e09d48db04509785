// ripstage's look at a spooled document: type detection, the line scan for
// copies, page count and bounding box, and the box arithmetic that turns the
// box into a raster size and a translation. The last bytes of the input choose
// the resolution, shrink mode and Ghostscript's page count; the rest is the document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "announcements.h"
#include "document_facts.h"
#include "document_scan.h"
#include "file_type.h"
#include "fuzz_support.h"
#include "page_count.h"
#include "page_geometry.h"
#include "statement_match.h"

namespace {

// Aborts instead of returning an error, because libFuzzer records an input as failing when the
// process dies on it.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

const char* const kPapers[] = {"A4", "A5", "A6", "B5", "B6", "LTR", "32K", "Legal", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int resolutionChoice = in.ConsumeIntegralInRange(1, 6);
  const int shrinkMode = in.ConsumeIntegralInRange(0, 15);
  const std::string paperSize = kPapers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPapers) - 1)];
  // The range starts at -1 so that counts below one also reach pageCountToAnnounce, whose result
  // must still be at least 1.
  const int pdfPages = in.ConsumeIntegralInRange(-1, 1000);
  const std::vector<std::uint8_t> doc = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::string text(doc.begin(), doc.end());

  std::size_t position = 0;
  const int type = guess_file_type(text.data(), text.size(), &position);
  check(type == TYPE_POSTSCRIPT || type == TYPE_PDF || type == TYPE_UNKNOWN, "a known type");
  check(position <= text.size(), "the position lies in the buffer");
  (void)parsePageCount(text);
  (void)postscriptString(text);
  int values[4];
  (void)statementFound(text.c_str(), "%%%%BoundingBox: %d %d %d %d", values, 4);

  const std::string path = scratchDir() + "/document";
  writeWholeFile(path, doc.data(), doc.size());
  // Tests one direction only: if the buffer scan recognises a type, the file scan must not answer
  // unknown. Two different known types would pass, and documents of 8192 bytes or more are exempt.
  check(gess_file_type(path) != TYPE_UNKNOWN || type == TYPE_UNKNOWN || doc.size() > 8191, "same type from the file");
  DocumentScan scan;
  check(scanDocument(path, scan), "the document opens");
  (void)languageDeclaration(path, 0);
  const int pages = pageCountToAnnounce(scan, type == TYPE_PDF, pdfPages);
  check(pages >= 1, "at least one page is announced");
  check(copiesToAnnounce(scan) >= 1, "at least one copy is announced");

  RenderSettings settings;
  settings.verbose = 0;
  // The resolution has to be set before the box steps below, which all work from it or from
  // settings.
  settings.dpi = scaledDpi(resolutionChoice, shrinkMode);
  Box box = computeBoxToExtract(scan, paperSize, settings.dpi, 0);
  check(box == scan.box || box == defaultBox(paperSize), "the box found or the paper's");
  const int orientation = computeOrientation(box, settings);
  // The orientation comes from the box without borders; the raster size and the translation come
  // from the box with them.
  box = addBorders(box, 0, settings.horizontal_border, settings.vertical_border);
  const Raster raster = computeSizeRes(orientation, box, settings);
  // The product is taken in 64 bits, since in int it could overflow before the comparison. At
  // three bytes a pixel, a square of 26754 pixels a side still passes and one of 26755 fails.
  check(static_cast<std::uint64_t>(raster.width) * raster.height * 3 + 70 <= INT32_MAX, "the page file fits");
  (void)computePstrans(box, orientation, raster);
  return 0;
}
