// Screening a page's raster into its bitmap on a few threads, top rows first,
// so that the JBIG coder can take the first stripes while later rows are
// still being screened, or still being written by Ghostscript.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mono_bitmap.h"
#include "page_arrival.h"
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
// bit of the result. With an arrival, a chunk is handed out only once its
// rows are in the file; the thread that waits for rows also waits for the
// file to grow, and the workers take what it finds.
class ScreeningFeed {
 public:
  // arrival: where the raster may still be on its way (nullptr: the file
  // holds it all, or as much as it ever will).
  ScreeningFeed(const RasterScreening& how, MonoBitmap& bitmap, PageArrival* arrival = nullptr);
  ~ScreeningFeed();  // stops handing out chunks and joins the workers
  ScreeningFeed(const ScreeningFeed&) = delete;
  ScreeningFeed& operator=(const ScreeningFeed&) = delete;

  // Starts the workers. Until then nothing writes to the bitmap. A worker
  // that cannot be started is simply missing: waiting screens the rest.
  void start();
  // Returns once rows [0, rows) are screened: true; or, when the raster could
  // not be read or stopped coming, false once no thread writes to the bitmap
  // any more. While rows are missing, the caller screens chunks itself or
  // waits for the file to grow; only one thread waits.
  bool awaitRows(int rows);

 private:
  // Rows [0, end of chunk) are in the file. Called with mutex_ held.
  bool chunkInFile(int chunk) const;
  // Nothing more for a worker to do. Called with mutex_ held.
  bool finished() const;
  // Screens chunk nextChunk_, with mutex_ held by lock except while it screens.
  void screenChunk(std::unique_lock<std::mutex>& lock, RowScreener& screener, std::vector<unsigned char>& band);
  // Waits for the rows of chunk nextChunk_ to be written, with mutex_ held by
  // lock except while it waits.
  void awaitFileRows(std::unique_lock<std::mutex>& lock);
  int rowsIn(off_t fileSize) const;
  void work();

  const RasterScreening how_;
  MonoBitmap& bitmap_;
  PageArrival* const arrival_;
  const int chunks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int nextChunk_ = 0;           // first chunk nobody has taken
  std::vector<char> chunkDone_;
  int doneFront_ = 0;           // chunks [0, doneFront_) are screened
  int inProgress_ = 0;          // chunks taken and not yet finished
  int rowsInFile_;              // rows [0, rowsInFile_) are in the file
  bool failed_ = false;
  bool stopping_ = false;

  std::vector<std::thread> workers_;
  // What the waiting thread screens with when it lends a hand.
  std::unique_ptr<RowScreener> helper_;
  std::vector<unsigned char> helperBand_;
};
