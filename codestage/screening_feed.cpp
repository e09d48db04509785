#include "screening_feed.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "cpu_budget.h"
#include "file_io.h"

namespace {

// How much raster one read brings in: a few rows, small enough to stay in
// the processor's cache between the read and the screening.
constexpr std::size_t kBandBytes = std::size_t{128} << 10;
// Rows per chunk: a quarter of a full-size coding stripe, so that the coder
// waits for little more than the rows it needs.
constexpr int kChunkRows = 32;
// A page of fewer rows than kRowsPerWorker per worker gets fewer workers
// than the processors allow.
constexpr int kRowsPerWorker = 256;

std::size_t rowBytes(const MonoBitmap& bitmap) { return static_cast<std::size_t>(bitmap.width) * 3; }

int bandRows(const MonoBitmap& bitmap) {
  return static_cast<int>(std::max<std::size_t>(1, kBandBytes / rowBytes(bitmap)));
}

int workerCount(int height) {
  const int byRows = std::max(1, height / kRowsPerWorker);
  return std::min(cpuBudget(usableCpus()).screeningWorkers, byRows);
}

// Reads rows [first, end) band by band from their place in the file and
// screens them into the bitmap. False when the file ends before them.
bool screenRows(const RasterScreening& how, int first, int end, MonoBitmap& bitmap, RowScreener& screener,
                std::vector<unsigned char>& band) {
  const std::size_t bytes = rowBytes(bitmap);
  const int rowsPerRead = bandRows(bitmap);
  for (int y0 = first; y0 < end; y0 += rowsPerRead) {
    const int rows = std::min(rowsPerRead, end - y0);
    const off_t at = how.rasterOffset + static_cast<off_t>(bytes) * y0;
    const std::size_t wanted = bytes * static_cast<std::size_t>(rows);
    if (readAt(how.fd, band.data(), wanted, at) != wanted) return false;
    for (int r = 0; r < rows; ++r) {
      screener.screen(band.data() + bytes * static_cast<std::size_t>(r), y0 + r, bitmap.row(y0 + r));
    }
  }
  return true;
}

}  // namespace

ScreeningFeed::ScreeningFeed(const RasterScreening& how, MonoBitmap& bitmap, PageArrival* arrival)
    : how_(how),
      bitmap_(bitmap),
      arrival_(arrival),
      chunks_((bitmap.height + kChunkRows - 1) / kChunkRows),
      chunkDone_(static_cast<std::size_t>(chunks_), 0),
      rowsInFile_(arrival ? rowsIn(arrival->seen()) : bitmap.height) {}

ScreeningFeed::~ScreeningFeed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ScreeningFeed::start() {
  const int count = workerCount(bitmap_.height);
  for (int i = 0; i < count; ++i) {
    try {
      workers_.emplace_back(&ScreeningFeed::work, this);
    } catch (const std::system_error&) {
      break;
    }
  }
}

int ScreeningFeed::rowsIn(off_t fileSize) const {
  if (fileSize <= how_.rasterOffset) return 0;
  const auto rows = static_cast<std::uint64_t>(fileSize - how_.rasterOffset) / rowBytes(bitmap_);
  return static_cast<int>(std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(bitmap_.height)));
}

bool ScreeningFeed::chunkInFile(int chunk) const {
  return std::min(bitmap_.height, (chunk + 1) * kChunkRows) <= rowsInFile_;
}

bool ScreeningFeed::finished() const { return failed_ || stopping_ || nextChunk_ == chunks_; }

void ScreeningFeed::work() {
  RowScreener screener(bitmap_.width, how_.table, how_.watermark);
  std::vector<unsigned char> band(rowBytes(bitmap_) * static_cast<std::size_t>(bandRows(bitmap_)));
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return finished() || chunkInFile(nextChunk_); });
    if (finished()) return;
    screenChunk(lock, screener, band);
  }
}

void ScreeningFeed::screenChunk(std::unique_lock<std::mutex>& lock, RowScreener& screener,
                                std::vector<unsigned char>& band) {
  const int chunk = nextChunk_++;
  ++inProgress_;
  lock.unlock();
  const int first = chunk * kChunkRows;
  const int end = std::min(bitmap_.height, first + kChunkRows);
  const bool read = screenRows(how_, first, end, bitmap_, screener, band);
  lock.lock();
  --inProgress_;
  if (read) {
    chunkDone_[static_cast<std::size_t>(chunk)] = 1;
    while (doneFront_ < chunks_ && chunkDone_[static_cast<std::size_t>(doneFront_)]) ++doneFront_;
  } else {
    failed_ = true;
  }
  changed_.notify_all();
}

void ScreeningFeed::awaitFileRows(std::unique_lock<std::mutex>& lock) {
  const int end = std::min(bitmap_.height, (nextChunk_ + 1) * kChunkRows);
  const off_t bytes = how_.rasterOffset + static_cast<off_t>(rowBytes(bitmap_)) * end;
  lock.unlock();
  const bool there = arrival_->waitFor(bytes) == Arrival::There;
  lock.lock();
  if (there) {
    // Everything written so far, which may be far more than this chunk.
    rowsInFile_ = std::max(rowsInFile_, rowsIn(arrival_->seen()));
  } else {
    failed_ = true;
  }
  changed_.notify_all();
}

bool ScreeningFeed::awaitRows(int rows) {
  const int needed = std::min(chunks_, (std::max(rows, 0) + kChunkRows - 1) / kChunkRows);
  std::unique_lock<std::mutex> lock(mutex_);
  while (doneFront_ < needed) {
    if (failed_) {
      changed_.wait(lock, [this] { return inProgress_ == 0; });
      return false;
    }
    if (nextChunk_ < chunks_ && chunkInFile(nextChunk_)) {
      if (!helper_) {
        helper_ = std::make_unique<RowScreener>(bitmap_.width, how_.table, how_.watermark);
        helperBand_.resize(rowBytes(bitmap_) * static_cast<std::size_t>(bandRows(bitmap_)));
      }
      screenChunk(lock, *helper_, helperBand_);
    } else if (nextChunk_ < needed) {
      awaitFileRows(lock);  // only reached with an arrival: without one every chunk is in the file
    } else {
      changed_.wait(lock);
    }
  }
  return true;
}
