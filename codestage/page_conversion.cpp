#include "page_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "cups_log.h"
#include "install_paths.h"
#include "jbig_output.h"
#include "job_channel.h"
#include "page_arrival.h"
#include "page_geometry.h"
#include "screening.h"
#include "screening_feed.h"
#include "workspace.h"

namespace {

void logRasterUnreadable() {
  logRaw("DEBUG:[VORN-KR730DN][codestage]oepn ppm file err,goto LoopEndOfPage;\n");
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

// An open page file with a whole header, whose rows may still be on their way.
struct PageRaster {
  FilePtr file;
  std::unique_ptr<PageArrival> arrival;
  PageHeader header;
  int width() const { return static_cast<int>(header.width); }
  int height() const { return static_cast<int>(header.height); }
};

// Reads the header once the file holds all of it; false with the header's
// diagnostic when it never will.
bool readWholeHeader(PageRaster& page) {
  for (;;) {
    std::rewind(page.file.get());  // reads again from the start, past an earlier end of file
    const HeaderStatus status = readPageHeader(page.file.get(), page.header);
    if (status == HeaderStatus::Ok) return true;
    if (page.arrival->waitFor(page.arrival->seen() + 1) != Arrival::There) {
      logHeaderFailure(status);
      return false;
    }
  }
}

// Opens the page file and reads and checks its header, waiting for a header
// that is still being written. False with the page's diagnostic.
bool openPageRaster(const CodestageJob& job, const std::string& pagePath, PageRaster& page) {
  const std::string shown = escapeControl(pagePath);
  int fd = openNoFollow(pagePath, O_RDONLY);
  page.file.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
  if (!page.file) {
    if (fd >= 0) close(fd);
    logLine("DEBUG:[VORN-KR730DN][codestage]can not open file ppm =%s;\n", shown.c_str());
    return false;
  }
  page.arrival = std::make_unique<PageArrival>(job, fd, PageArrival::watchOf(pagePath));
  if (!readWholeHeader(page)) return false;

  const PageHeader& header = page.header;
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
  return true;
}

// What a page that could not be read becomes.
PageOutcome lostRaster(const PageRaster& page) {
  if (page.arrival && page.arrival->stalled()) return PageOutcome::Stalled;
  return PageOutcome::Unreadable;
}

// The page's bitmap, all paper, and how its raster is screened into it.
struct ScreeningPlan {
  MonoBitmap bitmap;
  WatermarkPlacement placement;
  RasterScreening how;

  ScreeningPlan(const CodestageJob& job, const PageRaster& page)
      : bitmap(page.width(), page.height()),
        how{fileno(page.file.get()), page.header.rasterOffset, currentThresholdTable(job), nullptr} {
    if (job.waterMark == 1 && job.waterFile == 1) {
      placement = watermarkPlacement(job, page.width(), page.height());
      how.watermark = &placement;
    }
  }
  ScreeningPlan(const ScreeningPlan&) = delete;
  ScreeningPlan& operator=(const ScreeningPlan&) = delete;
};

bool turnsPage(const CodestageJob& job, int page) { return job.isDuplex == 2 && page % 2 == 0; }
bool changesGeometry(const CodestageJob& job, int page) { return job.shrinkMode >= 10 || turnsPage(job, page); }

// Rows [0, rows) screened; once they are all the rows, the page file has
// also reached the size announced for a whole page.
bool rowsReady(ScreeningFeed& feed, const CodestageJob& job, PageRaster& page, int rows) {
  if (!feed.awaitRows(rows)) return false;
  return rows < page.height() || page.arrival->waitFor(job.expectedPageBytes) == Arrival::There;
}

// Screens every row of the page before anything else is done with it;
// false, with the page's diagnostic, when the raster cannot be read.
bool screenWholePage(const CodestageJob& job, PageRaster& page, ScreeningPlan& plan) {
  ScreeningFeed feed(plan.how, plan.bitmap, page.arrival.get());
  feed.start();
  if (rowsReady(feed, job, page, plan.bitmap.height)) return true;
  logRasterUnreadable();
  return false;
}

// Screens the page and codes it. When the bitmap goes to the coder as it is
// screened, the coder takes each stripe as soon as its rows are screened, so
// the screening runs alongside the coding instead of before it.
PageOutcome convertPage(const CodestageJob& job, const std::string& pagePath, const std::string& planePath,
                        int page) {
  PageRaster raster;
  if (!openPageRaster(job, pagePath, raster)) return lostRaster(raster);
  ScreeningPlan plan(job, raster);
  if (changesGeometry(job, page)) {
    if (!screenWholePage(job, raster, plan)) return lostRaster(raster);
    finishGeometry(job, plan.bitmap, page);
    return bmp_to_jbg(planePath, plan.bitmap) == 1 ? PageOutcome::Done : PageOutcome::NotWritten;
  }

  ScreeningFeed feed(plan.how, plan.bitmap, raster.arrival.get());
  bool started = false, unreadable = false;
  const int coded = bmp_to_jbg(planePath, plan.bitmap, [&](int rows) {
    if (!started) {
      feed.start();
      started = true;
    }
    unreadable = !rowsReady(feed, job, raster, rows);
    return !unreadable;
  });
  if (unreadable) {
    logRasterUnreadable();
    return lostRaster(raster);
  }
  return coded == 1 ? PageOutcome::Done : PageOutcome::NotWritten;
}

// Puts the plane file's name (without its directory) into the job channel.
// A conversion run without a channel (alone, as by the benchmarks) has
// nobody to tell.
bool announce(CodestageJob& job, const std::string& planePath) {
  if (!job.channel) return true;
  return job.channel->produce(channelFileName(planePath).c_str(), KIND_FILE, CODESTAGE_TAG) == 0;
}

}  // namespace

bool screenPageFile(const CodestageJob& job, const std::string& pagePath, MonoBitmap& bitmap) {
  PageRaster raster;
  if (!openPageRaster(job, pagePath, raster)) return false;
  ScreeningPlan plan(job, raster);
  if (!screenWholePage(job, raster, plan)) return false;
  bitmap = std::move(plan.bitmap);
  return true;
}

void finishGeometry(const CodestageJob& job, MonoBitmap& bitmap, int page) {
  if (job.shrinkMode >= 10) bitmap = Zooming_Page(bitmap, job.resolutionChoice);
  if (turnsPage(job, page)) Image_head2back(bitmap);
}

PageOutcome jbig_convert(CodestageJob& job, const std::string& pagePath, const std::string& workspace) {
  const int page = getpageNumber(pagePath.c_str());
  const std::string redPath = redPlanePath(workspace, job.JobIdChar, page);
  const std::string planePath = blackPlanePath(workspace, job.JobIdChar, page);
  logLine("DEBUG:[VORN-KR730DN][codestage]fnoutred=%s;\n", escapeControl(redPath).c_str());
  logLine("DEBUG:[VORN-KR730DN][codestage]fnoutredelse=%s;\n", escapeControl(planePath).c_str());

  PageOutcome outcome = convertPage(job, pagePath, planePath, page);
  if (outcome == PageOutcome::NotWritten) {
    logLine("DEBUG:[VORN-KR730DN][codestage]plane file not written %s;\n", escapeControl(planePath).c_str());
  }
  if (outcome == PageOutcome::Done) {
    if (job.shrinkMode >= 10) sleep(2);
    if (!announce(job, planePath)) outcome = PageOutcome::NotAnnounced;
  }
  if (outcome != PageOutcome::Done) {
    unlink(planePath.c_str());  // no plane file of a page that is not handed on, nor a stale one of an earlier run
    return outcome;
  }

  if (unlink(pagePath.c_str()) == 0) {
    logLine("DEBUG:[VORN-KR730DN][codestage]remove(%s);\n", escapeControl(pagePath).c_str());
  } else {
    logRaw("DEBUG:[VORN-KR730DN][codestage]remove PPM return -1;\n");
  }
  return PageOutcome::Done;
}
