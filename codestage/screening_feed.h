// Screening a page's raster into its bitmap on a few threads, top rows first,
// so that the JBIG coder can take the first stripes while later rows are
// still being screened.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mono_bitmap.h"
#include "screening.h"
#include "watermark.h"

// Where a page's raster lies and how it is screened.
struct RasterScreening {
  int fd;
  off_t rasterOffset;
  ThresholdTable table;
  const WatermarkPlacement* watermark;  // nullptr: none
};

// The rows are screened in chunks of whole rows; chunks are handed out in
// order of their rows to the worker threads and to whoever waits for rows.
// Every row's bits depend on that row alone, so the order does not change a
// bit of the result.
class ScreeningFeed {
 public:
  ScreeningFeed(const RasterScreening& how, MonoBitmap& bitmap);
  ~ScreeningFeed();  // stops handing out chunks and joins the workers
  ScreeningFeed(const ScreeningFeed&) = delete;
  ScreeningFeed& operator=(const ScreeningFeed&) = delete;

  // Starts the workers. Until then nothing writes to the bitmap. A worker
  // that cannot be started is simply missing: waiting screens the rest.
  void start();
  // Returns once rows [0, rows) are screened: true; or, when the raster could
  // not be read, false once no thread writes to the bitmap any more. While
  // rows are missing, the caller screens chunks itself; only one thread waits.
  bool awaitRows(int rows);

 private:
  // Screens the next chunk nobody has taken; false when none is left or the
  // raster could not be read.
  bool screenNextChunk(RowScreener& screener, std::vector<unsigned char>& band);
  void work();

  const RasterScreening how_;
  MonoBitmap& bitmap_;
  const int chunks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int nextChunk_ = 0;           // first chunk nobody has taken
  std::vector<char> chunkDone_;
  int doneFront_ = 0;           // chunks [0, doneFront_) are screened
  int inProgress_ = 0;          // chunks taken and not yet finished
  bool failed_ = false;
  bool stopping_ = false;

  std::vector<std::thread> workers_;
  // What the waiting thread screens with when it lends a hand.
  std::unique_ptr<RowScreener> helper_;
  std::vector<unsigned char> helperBand_;
};
