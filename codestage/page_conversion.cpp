#include "page_conversion.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "cups_log.h"
#include "file_watch.h"
#include "install_paths.h"
#include "jbig_output.h"
#include "job_channel.h"
#include "page_geometry.h"
#include "screening.h"
#include "screening_feed.h"
#include "workspace.h"

namespace {

// Longest pause between looks at a page file that is still being written
// (the only looks when no file events can be had). The page child ends on
// SIGTERM by its default action, so the pause needs no token.
constexpr std::chrono::milliseconds kGrowthPoll{100};

off_t fileSize(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 ? st.st_size : 0;
}

// Waits until the raster is in the file. Ghostscript's header can be a few
// bytes longer than the size the page gate counts with, so the last bytes may
// still be on their way: wait while the file grows or ripstage still runs.
bool waitForRaster(const CodestageJob& job, const std::string& pagePath, std::FILE* file, off_t needed) {
  off_t seen = fileSize(file);
  if (seen >= needed) return true;
  // Told of every write to the page file, so the rest is taken as it lands;
  // a write that came before the watch began is seen by the look after it.
  FileWatch watch(pagePath, IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW);
  seen = fileSize(file);
  bool grew = true;  // one look after a pause before giving up
  while (seen < needed) {
    if (!grew && !markerExists(job.JobIdChar.c_str(), workspaceDir().c_str(), "ripstage")) return false;
    watch.waitForChange(kGrowthPoll);
    off_t now = fileSize(file);
    grew = now > seen;
    seen = now;
  }
  return true;
}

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

// An open page file whose raster is all there.
struct PageRaster {
  FilePtr file;
  PageHeader header;
  int width() const { return static_cast<int>(header.width); }
  int height() const { return static_cast<int>(header.height); }
};

// Opens the page file, reads and checks its header and waits for the rest of
// a raster that is still being written. False with the page's diagnostic.
bool openPageRaster(const CodestageJob& job, const std::string& pagePath, PageRaster& page) {
  const std::string shown = escapeControl(pagePath);
  int fd = openNoFollow(pagePath, O_RDONLY);
  page.file.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
  if (!page.file) {
    if (fd >= 0) close(fd);
    logLine("DEBUG:[VORN-KR730DN][codestage]can not open file ppm =%s;\n", shown.c_str());
    return false;
  }

  PageHeader& header = page.header;
  HeaderStatus status = readPageHeader(page.file.get(), header);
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
  if (!waitForRaster(job, pagePath, page.file.get(), header.rasterOffset + static_cast<off_t>(raster))) {
    logRasterUnreadable();
    return false;
  }
  return true;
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

// Screens every row of the page before anything else is done with it;
// false, with the page's diagnostic, when the raster cannot be read.
bool screenWholePage(ScreeningPlan& plan) {
  ScreeningFeed feed(plan.how, plan.bitmap);
  feed.start();
  if (feed.awaitRows(plan.bitmap.height)) return true;
  logRasterUnreadable();
  return false;
}

// Screens the page and codes it. When the bitmap goes to the coder as it is
// screened, the coder takes each stripe as soon as its rows are screened, so
// the screening runs alongside the coding instead of before it.
PageOutcome convertPage(const CodestageJob& job, const std::string& pagePath, const std::string& planePath,
                        int page) {
  PageRaster raster;
  if (!openPageRaster(job, pagePath, raster)) return PageOutcome::Unreadable;
  ScreeningPlan plan(job, raster);
  if (changesGeometry(job, page)) {
    if (!screenWholePage(plan)) return PageOutcome::Unreadable;
    finishGeometry(job, plan.bitmap, page);
    return bmp_to_jbg(planePath, plan.bitmap) == 1 ? PageOutcome::Done : PageOutcome::NotWritten;
  }

  ScreeningFeed feed(plan.how, plan.bitmap);
  bool started = false, unreadable = false;
  const int coded = bmp_to_jbg(planePath, plan.bitmap, [&](int rows) {
    if (!started) {
      feed.start();
      started = true;
    }
    unreadable = !feed.awaitRows(rows);
    return !unreadable;
  });
  if (unreadable) {
    logRasterUnreadable();
    return PageOutcome::Unreadable;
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
  if (!screenWholePage(plan)) return false;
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
