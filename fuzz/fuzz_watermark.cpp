// The watermark loader on an image file made of the input, and the loaded
// watermark laid over a small page with both anchorings. The last bytes of the
// input choose the page size, anchoring and page pixels; the rest is the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codestage_job.h"
#include "fuzz_support.h"
#include "screening.h"
#include "threshold_tables.h"
#include "watermark.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  CodestageJob job("42");
  const int pageWidth = in.ConsumeIntegralInRange(1, 160);
  const int pageHeight = in.ConsumeIntegralInRange(1, 40);
  job.shrinkMode = in.ConsumeIntegralInRange(0, 14);
  const std::uint8_t shade = in.ConsumeIntegral<std::uint8_t>();
  job.gammaSelect = in.ConsumeIntegralInRange(0, 5);
  prepareThresholdTable(job);
  std::vector<std::uint8_t> file = in.ConsumeRemainingBytes<std::uint8_t>();

  const std::string path = scratchDir() + "/watermark.bmp";
  writeWholeFile(path, file.data(), file.size());
  int width = -1, height = -1;
  job.waterFile = loadbmpWaterMark(path, &width, &height, &job.BMPbuffer);
  if (job.waterFile != 1) return 0;
  job.waterWidth = width;
  job.waterHeight = height;
  check(width > 0 && height > 0, "a loaded watermark has a size");
  check(job.BMPbuffer.size() == static_cast<std::size_t>((static_cast<std::uint64_t>(width) + 7) / 8) * height,
        "the buffer holds every row");
  check(job.BMPbuffer.size() + 54 <= file.size(), "the rows were in the file");

  // A page of one grey with some white, screened with the watermark both ways.
  std::vector<unsigned char> raster(static_cast<std::size_t>(pageWidth) * pageHeight * 3);
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = (i / 3) % 5 == 0 ? 255 : shade;
  const WatermarkPlacement placement = watermarkPlacement(job, pageWidth, pageHeight);
  const ThresholdTable table = currentThresholdTable(job);
  MonoBitmap reference = screenPageReference(raster.data(), pageWidth, pageHeight, table, &placement);
  MonoBitmap fast(pageWidth, pageHeight);
  RowScreener screener(pageWidth, table, &placement);
  for (int y = 0; y < pageHeight; ++y) {
    screener.screen(raster.data() + static_cast<std::size_t>(y) * pageWidth * 3, y, fast.row(y));
  }
  check(fast.data == reference.data, "the row overlay gives the pixel-by-pixel result");
  return 0;
}
