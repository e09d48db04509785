#include "page_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// How much raster one read brings in.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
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
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const int bandRows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / rowBytes));
  std::vector<unsigned char> band(rowBytes * static_cast<std::size_t>(std::min(bandRows, height)));

  bitmap = MonoBitmap(width, height);
  WatermarkPlacement placement;
  const bool withWatermark = waterMark == 1 && waterFile == 1;
  if (withWatermark) placement = watermarkPlacement(width, height);
  RowScreener screener(width, currentThresholdTable(), withWatermark ? &placement : nullptr);

  for (int y0 = 0; y0 < height; y0 += bandRows) {
    const int rows = std::min(bandRows, height - y0);
    const std::size_t want = rowBytes * static_cast<std::size_t>(rows);
    if (std::fread(band.data(), 1, want, file.get()) != want) {
      logRaw("DEBUG:[VORN-KR730DN][codestage]oepn ppm file err,goto LoopEndOfPage;\n");
      return false;
    }
    for (int r = 0; r < rows; ++r) {
      screener.screen(band.data() + rowBytes * static_cast<std::size_t>(r), y0 + r, bitmap.row(y0 + r));
    }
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
