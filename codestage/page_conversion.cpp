#include "page_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "codestage_state.h"
#include "cups_log.h"
#include "install_paths.h"
#include "jbig_output.h"
#include "job_channel.h"
#include "page_geometry.h"
#include "screening.h"
#include "workspace.h"

namespace {

// Pause between looks at a page file that is still being written.
constexpr useconds_t kGrowthPoll = 100000;

off_t fileSize(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 ? st.st_size : 0;
}

// Waits until the raster is in the file. Ghostscript's header can be a few
// bytes longer than the size the page gate counts with, so the last bytes may
// still be on their way: wait while the file grows or ripstage still runs.
bool waitForRaster(std::FILE* file, off_t needed) {
  off_t seen = fileSize(file);
  bool grew = true;  // one look after a pause before giving up
  while (seen < needed) {
    if (!grew && !markerExists(JobIdChar.c_str(), workspaceDir().c_str(), "ripstage")) return false;
    usleep(kGrowthPoll);
    off_t now = fileSize(file);
    grew = now > seen;
    seen = now;
  }
  return true;
}

void logHeaderFailure(HeaderStatus status) {
  switch (status) {
    case HeaderStatus::NoFormatLine:
      logRaw("DEBUG:[VORN-KR730DN][codestage]len<=0, read line error!goto LoopEndOfPage!<1>\n");
      break;
    case HeaderStatus::NoSizeLine:
      logRaw("DEBUG:[VORN-KR730DN][codestage]len<=0, read line error!LoopEndOfPage!<2>\n");
      break;
    case HeaderStatus::NoMaxValueLine:
      logRaw("DEBUG:[VORN-KR730DN][codestage]len<=0, read line error!goto LoopEndOfPage!<3>\n");
      break;
    case HeaderStatus::Ok:
      break;
  }
}

// How much raster one read brings in: a few rows, small enough to stay in
// the processor's cache between the read and the screening.
constexpr std::size_t kBandBytes = std::size_t{128} << 10;
// At most this many threads screen one page, each a block of whole rows; a
// page of fewer rows than kRowsPerThread per thread gets fewer threads.
constexpr unsigned kMaxScreeningThreads = 4;
constexpr int kRowsPerThread = 256;

// Where a page's raster lies and how it is screened.
struct RasterScreening {
  int fd;
  off_t rasterOffset;
  ThresholdTable table;
  const WatermarkPlacement* watermark;  // nullptr: none
};

// Reads size bytes at offset, whatever the number of reads it takes.
bool readAt(int fd, unsigned char* to, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, to, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// Reads rows [first, end) band by band from their place in the file and
// screens them into the bitmap. False when the file ends before them.
bool screenRows(const RasterScreening& how, int first, int end, MonoBitmap& bitmap) {
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 3;
  const int bandRows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / rowBytes));
  std::vector<unsigned char> band(rowBytes * static_cast<std::size_t>(std::min(bandRows, end - first)));
  RowScreener screener(bitmap.width, how.table, how.watermark);
  for (int y0 = first; y0 < end; y0 += bandRows) {
    const int rows = std::min(bandRows, end - y0);
    const off_t at = how.rasterOffset + static_cast<off_t>(rowBytes) * y0;
    if (!readAt(how.fd, band.data(), rowBytes * static_cast<std::size_t>(rows), at)) return false;
    for (int r = 0; r < rows; ++r) {
      screener.screen(band.data() + rowBytes * static_cast<std::size_t>(r), y0 + r, bitmap.row(y0 + r));
    }
  }
  return true;
}

unsigned screeningThreads(int height) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned byRows = static_cast<unsigned>(std::max(1, height / kRowsPerThread));
  return std::min({kMaxScreeningThreads, cores, byRows});
}

// Screens the whole raster, the rows split into blocks screened side by side
// (every row's bits depend on that row alone). A block whose thread cannot be
// started is screened here.
bool screenRaster(const RasterScreening& how, MonoBitmap& bitmap) {
  const int height = bitmap.height;
  const unsigned parts = screeningThreads(height);
  std::atomic<bool> complete{true};
  auto block = [&](unsigned part) {
    const int first = static_cast<int>(static_cast<long long>(height) * part / parts);
    const int end = static_cast<int>(static_cast<long long>(height) * (part + 1) / parts);
    if (!screenRows(how, first, end, bitmap)) complete = false;
  };
  std::vector<std::thread> threads;
  for (unsigned part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(block, part);
    } catch (const std::system_error&) {
      block(part);
    }
  }
  block(0);
  for (std::thread& thread : threads) thread.join();
  return complete;
}

void announce(const std::string& planePath) {
  if (channelOpen) produce(semid, planePath.c_str(), KIND_FILE, CODESTAGE_TAG);
}

}  // namespace

bool screenPageFile(const std::string& pagePath, MonoBitmap& bitmap) {
  const std::string shown = escapeControl(pagePath);
  int fd = openNoFollow(pagePath, O_RDONLY);
  FilePtr file(fd >= 0 ? fdopen(fd, "rb") : nullptr);
  if (!file) {
    if (fd >= 0) close(fd);
    logLine("DEBUG:[VORN-KR730DN][codestage]can not open file ppm =%s;\n", shown.c_str());
    return false;
  }

  PageHeader header;
  HeaderStatus status = readPageHeader(file.get(), header);
  if (status != HeaderStatus::Ok) {
    logHeaderFailure(status);
    return false;
  }
  logLine("DEBUG:[VORN-KR730DN][codestage]ppm format=%s;\n", escapeControl(header.format).c_str());
  logLine("DEBUG:[VORN-KR730DN][codestage]ppm width=%llu height=%llu maxval=%llu;\n",
          static_cast<unsigned long long>(header.width), static_cast<unsigned long long>(header.height),
          static_cast<unsigned long long>(header.maxValue));

  const std::uint64_t raster = rasterBytes(header);
  if (raster == 0 || raster > static_cast<std::uint64_t>(INT64_MAX - header.rasterOffset)) {
    logLine("DEBUG:[VORN-KR730DN][codestage]ppm size error width=%llu height=%llu;\n",
            static_cast<unsigned long long>(header.width), static_cast<unsigned long long>(header.height));
    return false;
  }
  if (!waitForRaster(file.get(), header.rasterOffset + static_cast<off_t>(raster))) {
    logRaw("DEBUG:[VORN-KR730DN][codestage]oepn ppm file err,goto LoopEndOfPage;\n");
    return false;
  }

  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  bitmap = MonoBitmap(width, height);
  WatermarkPlacement placement;
  const bool withWatermark = waterMark == 1 && waterFile == 1;
  if (withWatermark) placement = watermarkPlacement(width, height);
  const RasterScreening screening{fileno(file.get()), header.rasterOffset, currentThresholdTable(),
                                  withWatermark ? &placement : nullptr};
  if (!screenRaster(screening, bitmap)) {
    logRaw("DEBUG:[VORN-KR730DN][codestage]oepn ppm file err,goto LoopEndOfPage;\n");
    return false;
  }
  return true;
}

void finishGeometry(MonoBitmap& bitmap, int page) {
  if (shrinkMode >= 10) bitmap = Zooming_Page(bitmap, resolutionChoice);
  if (isDuplex == 2 && page % 2 == 0) Image_head2back(bitmap);
}

int jbig_convert(const std::string& pagePath, const std::string& workspace) {
  const int page = getpageNumber(pagePath.c_str());
  const std::string redPath = redPlanePath(workspace, JobIdChar, page);
  const std::string planePath = blackPlanePath(workspace, JobIdChar, page);
  logLine("DEBUG:[VORN-KR730DN][codestage]fnoutred=%s;\n", escapeControl(redPath).c_str());
  logLine("DEBUG:[VORN-KR730DN][codestage]fnoutredelse=%s;\n", escapeControl(planePath).c_str());

  MonoBitmap bitmap;
  if (!screenPageFile(pagePath, bitmap)) {
    unlink(planePath.c_str());  // no stale plane of an earlier run under this name
    announce(planePath);
    return -1;
  }
  finishGeometry(bitmap, page);
  if (bmp_to_jbg(planePath, bitmap) != 1) {
    unlink(planePath.c_str());
    logLine("DEBUG:[VORN-KR730DN][codestage]plane file not written %s;\n", escapeControl(planePath).c_str());
  }
  if (shrinkMode >= 10) sleep(2);
  announce(planePath);

  if (unlink(pagePath.c_str()) == 0) {
    logLine("DEBUG:[VORN-KR730DN][codestage]remove(%s);\n", escapeControl(pagePath).c_str());
  } else {
    logRaw("DEBUG:[VORN-KR730DN][codestage]remove PPM return -1;\n");
  }
  return 0;
}
