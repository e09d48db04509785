// The screening loop alone: codestage's RowScreener over every row of a page
// raster that is already in memory, with the job's default screen. Linked
// against screening.cpp compiled for different instruction sets by
// bench/run-screen-march.sh, to show what vectorising the loop is worth.
//
// Usage: bench_screen PAGE.ppm RUNS     (PPD names the queue's PPD)
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "bench_util.h"
#include "codestage_job.h"
#include "job_options.h"
#include "mono_bitmap.h"
#include "page_file.h"
#include "screening.h"
#include "threshold_tables.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE.ppm RUNS\n", argv[0]);
    return 2;
  }
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  CodestageJob job("42");
  if (!quiet || !readJobOptions(job, "")) return 1;
  prepareThresholdTable(job);

  std::FILE* file = std::fopen(argv[1], "rb");
  PageHeader header;
  if (!file || readPageHeader(file, header) != HeaderStatus::Ok) return 1;
  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  std::vector<unsigned char> raster(rasterBytes(header));
  if (std::fread(raster.data(), 1, raster.size(), file) != raster.size()) return 1;
  std::fclose(file);

  MonoBitmap bitmap(width, height);
  std::vector<double> times;
  for (int run = 0; run < std::atoi(argv[2]); ++run) {
    RowScreener screener(width, currentThresholdTable(job), nullptr);
    const double start = wallNow();
    for (int y = 0; y < height; ++y) {
      screener.screen(raster.data() + static_cast<std::size_t>(y) * width * 3, y, bitmap.row(y));
    }
    times.push_back(wallNow() - start);
  }
  unsigned checksum = 0;
  for (unsigned char byte : bitmap.data) checksum = checksum * 31 + byte;
  std::printf("screen_median=%.4f checksum=%08x\n", median(times), checksum);
  return 0;
}
