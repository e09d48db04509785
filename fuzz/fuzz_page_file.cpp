// A page file as Ghostscript writes it, read and screened by codestage: the
// header parser, the screening with every table and watermark anchoring, the
// cut and turn of the page and its JBIG coding. The last bytes of the input
// choose the job's options; the rest is the page file.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codestage_job.h"
#include "fuzz_support.h"
#include "jbig_output.h"
#include "page_conversion.h"
#include "page_file.h"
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

// Up to this many pixels are screened; the cut to a fixed sheet makes bigger pages slow to no purpose.
constexpr std::uint64_t kMaxPixels = 1u << 20;

struct Choices {
  int shrink;
  int duplex;
  int resolution;
  int gamma;
  bool watermark;
  int waterW;
  int waterH;
};

Choices chooseOptions(FuzzedDataProvider& in) {
  Choices c{};
  c.shrink = in.ConsumeIntegralInRange(0, 14);
  c.duplex = in.ConsumeIntegralInRange(0, 2);
  c.resolution = in.ConsumeIntegralInRange(1, 5);
  c.gamma = in.ConsumeIntegralInRange(0, 5);
  c.watermark = in.ConsumeBool();
  c.waterW = in.ConsumeIntegralInRange(1, 300);
  c.waterH = in.ConsumeIntegralInRange(1, 100);
  return c;
}

void applyOptions(CodestageJob& job, const Choices& c, FuzzedDataProvider& in) {
  job.shrinkMode = c.shrink;
  job.isDuplex = c.duplex;
  job.resolutionChoice = c.shrink >= 10 ? 3 : c.resolution;  // the sheet of the cut at 300 dpi stays small
  job.gammaSelect = c.gamma;
  prepareThresholdTable(job);
  job.waterMark = c.watermark ? 1 : 0;
  job.waterFile = job.waterMark;
  job.waterWidth = c.waterW;
  job.waterHeight = c.waterH;
  job.BMPbuffer.assign(static_cast<std::size_t>((c.waterW + 7) / 8) * static_cast<std::size_t>(c.waterH), 0);
  std::vector<std::uint8_t> bits = in.ConsumeBytes<std::uint8_t>(job.BMPbuffer.size());
  std::copy(bits.begin(), bits.end(), job.BMPbuffer.begin());
}

// The header read the same way screenPageFile will; false when the raster
// would not all be in the file (screenPageFile would then wait for it) or is too big.
bool rasterComplete(const std::string& path, std::uint64_t fileSize, PageHeader& header) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  check(file != nullptr, "page file opens");
  if (readPageHeader(file.get(), header) != HeaderStatus::Ok) return true;  // ends at once
  const std::uint64_t bytes = rasterBytes(header);
  if (bytes == 0) return true;  // refused at once
  if (header.width * header.height > kMaxPixels) return false;
  return static_cast<std::uint64_t>(header.rasterOffset) + bytes <= fileSize;
}

// A job id of this process's own, for the names of its files.
std::string jobIdText() { return std::to_string(100000 + getpid() % 1000000); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Choices choices = chooseOptions(in);
  std::vector<std::uint8_t> page = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t wmBytes = static_cast<std::size_t>((choices.waterW + 7) / 8) * choices.waterH;
  // The watermark bits come from the start of the page bytes, which stay part of the page too.
  FuzzedDataProvider bits(page.data(), std::min(page.size(), wmBytes));
  CodestageJob job(jobIdText());
  applyOptions(job, choices, bits);

  const std::string path = scratchDir() + "/" + job.JobIdChar + "-page-00001.ppm";
  writeWholeFile(path, page.data(), page.size());
  PageHeader header;
  if (!rasterComplete(path, page.size(), header)) return 0;

  MonoBitmap bitmap;
  if (!screenPageFile(job, path, bitmap)) return 0;

  // The fast screening must give the reference result bit for bit.
  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  WatermarkPlacement placement;
  if (job.waterMark == 1) placement = watermarkPlacement(job, width, height);
  MonoBitmap reference = screenPageReference(page.data() + header.rasterOffset, width, height,
                                             currentThresholdTable(job), job.waterMark == 1 ? &placement : nullptr);
  check(reference.width == bitmap.width && reference.height == bitmap.height, "same size as the reference");
  check(reference.data == bitmap.data, "same bits as the reference");

  finishGeometry(job, bitmap, choices.duplex == 2 ? 2 : 1);
  const std::string plane = scratchDir() + "/" + job.JobIdChar + "-plane.jbg";
  bmp_to_jbg(plane, bitmap);
  unlink(plane.c_str());
  return 0;
}
