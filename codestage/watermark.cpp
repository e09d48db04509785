/*
 * Picks a job's watermark bitmap, loads its bits and ORs them into screened page rows.
 * chooseWatermark stores the path, loadbmpWaterMark returns size and bits, and watermarkPlacement
 * combines the job's values with the page size for overlayRow to use on each row. The placement
 * points into the job's buffer, which must stay unchanged while rows are overlaid. Stored rows are
 * taken as running from the bottom up, so lookups count back from the height.
 */
#include "watermark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "cups_log.h"
#include "file_io.h"
#include "install_paths.h"
#include "unique_fd.h"

namespace {

struct WatermarkRow {
  const char* pageSize;
  bool b5Only;  // B5 counts only when the option text begins with "media=B5"
  const char* name1200;
  const char* name;
};

constexpr WatermarkRow kWatermarkTable[] = {
    {"B5", true, "WaterMark/WaterMarkd1200B5.bmp", "WaterMark/WaterMarkdB5.bmp"},
    {"A4", false, "WaterMark/WaterMarkd1200A4.bmp", "WaterMark/WaterMarkdA4.bmp"},
    {"LTR", false, "WaterMark/WaterMarkd1200LTR.bmp", "WaterMark/WaterMarkdLTR.bmp"},
    // The driver's PPD names the size "Letter".
    {"Letter", false, "WaterMark/WaterMarkd1200LTR.bmp", "WaterMark/WaterMarkdLTR.bmp"},
    {"A5", false, "WaterMark/WaterMarkd1200A5.bmp", "WaterMark/WaterMarkdA5.bmp"},
    {"B6", false, "WaterMark/WaterMarkd1200A5.bmp", "WaterMark/WaterMarkdA5.bmp"},
    {"32K", false, "WaterMark/WaterMarkd1200A5.bmp", "WaterMark/WaterMarkdA5.bmp"},
    {"A6", false, "WaterMark/WaterMarkd1200A6.bmp", "WaterMark/WaterMarkdA6.bmp"},
};
constexpr WatermarkRow kDefaultRow = {"", false, "WaterMark/WaterMarkd1200A4.bmp", "WaterMark/WaterMarkdA4.bmp"};

// Holds once each name the table and the default row can give. It is handed out as a bare pointer
// without a count, so nullptr must stay last.
constexpr const char* kAllNames[] = {
    "WaterMark/WaterMarkdA4.bmp",     "WaterMark/WaterMarkdB5.bmp",     "WaterMark/WaterMarkdLTR.bmp",
    "WaterMark/WaterMarkdA5.bmp",     "WaterMark/WaterMarkdA6.bmp",     "WaterMark/WaterMarkd1200A4.bmp",
    "WaterMark/WaterMarkd1200B5.bmp", "WaterMark/WaterMarkd1200LTR.bmp", "WaterMark/WaterMarkd1200A5.bmp",
    "WaterMark/WaterMarkd1200A6.bmp", nullptr,
};

constexpr std::size_t kHeaderSize = 54;

// The top byte is cast before its shift because a value of 128 or more would otherwise reach the
// sign bit of an int. Bytes 40 06 00 00 (hex) give 1600.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Floor division by 8, also for negative positions left of the watermark.
int floorDiv8(int v) { return v >= 0 ? v / 8 : -((7 - v) / 8); }

}  // namespace

std::string watermarkFileName(const std::string& pageSize, int mediaFlag, int resolutionChoice) {
  const WatermarkRow* row = &kDefaultRow;
  for (const WatermarkRow& r : kWatermarkTable) {
    // B5 with a non-zero mediaFlag matches no row, so it ends with the A4 names of kDefaultRow, as
    // an unknown size does.
    if (pageSize == r.pageSize && !(r.b5Only && mediaFlag != 0)) {
      row = &r;
      break;
    }
  }
  return resolutionChoice == 1 ? row->name1200 : row->name;
}

const char* const* watermarkFileNames() { return kAllNames; }

// choiceName is only logged. The file follows from pageSizeName, media_flag and resolutionChoice,
// which must be set before the call.
void chooseWatermark(CodestageJob& job, const std::string& choiceName) {
  job.watermarkfile = installPath(watermarkFileName(job.pageSizeName, job.media_flag, job.resolutionChoice));
  logLine("DEBUG:[VORN-KR730DN][codestage]:define watermark %s\n", escapeControl(choiceName).c_str());
  logLine("DEBUG:[VORN-KR730DN][codestage]:the waterMark path is  watermark %s\n",
          escapeControl(job.watermarkfile).c_str());
}

int loadbmpWaterMark(const std::string& path, int* width, int* height, std::vector<unsigned char>* BMPbuffer) {
  const std::string shown = escapeControl(path);
  logRaw("DEBUG:[VORN-KR730DN][codestage] in the loadbmpWaterMark\n");
  logLine("%s, %d\n", shown.c_str(), static_cast<int>(path.size()));
  if (access(path.c_str(), R_OK) != 0) {
    logLine("DEBUG:[VORN-KR730DN][codestage]find file error %s \n", shown.c_str());
    return 0;
  }
  logLine("DEBUG:[VORN-KR730DN][codestage]find file ok %s \n", shown.c_str());
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // errno is saved first because the logging call may change it.
    int err = errno;
    logLine("DEBUG:[VORN-KR730DN][codestage]can not open water mark file %s \n", shown.c_str());
    logLine("open file:%s\n", std::strerror(err));
    return 0;
  }
  logLine("DEBUG:[VORN-KR730DN][codestage]can open water mark file %s \n", shown.c_str());

  // Zeroed so that fields a short file does not supply read as 0; a width or height of 0 then
  // fails the fit test below.
  unsigned char header[kHeaderSize] = {};
  readAt(fd.get(), header, kHeaderSize, 0);
  std::uint32_t w = le32(header + 18);
  std::uint32_t h = le32(header + 22);
  unsigned bitCount = le16(header + 28);
  *width = w > INT_MAX ? INT_MAX : static_cast<int>(w);
  *height = h > INT_MAX ? INT_MAX : static_cast<int>(h);

  // The rows must fit in what the file holds behind its header; a header
  // that claims more is not trusted with an allocation of that size.
  std::uint64_t wbpl = (static_cast<std::uint64_t>(w) + 7) / 8;
  // Cannot overflow: wbpl is at most 2^29 and h is below 2^32. A width of 1600 and a height of 100
  // give 200 * 100 = 20000 bytes, so the file needs at least 20054.
  std::uint64_t n = wbpl * h;
  struct stat st {};
  // The file size is compared with the header size before the subtraction, which is unsigned and
  // would wrap to a huge value for a shorter file. A negative height in the header reads as more
  // than INT_MAX and is refused too.
  const bool fits = n > 0 && w <= INT_MAX && h <= INT_MAX && fstat(fd.get(), &st) == 0 &&
                    static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
                    n <= static_cast<std::uint64_t>(st.st_size) - kHeaderSize;
  // By now *width and *height are overwritten while BMPbuffer is untouched, so only the return
  // value tells whether a watermark was loaded.
  if (!fits) {
    logLine("DEBUG:[VORN-KR730DN][codestage]water mark size %ux%u does not fit the file, not loaded\n", w, h);
    return 0;
  }

  BMPbuffer->assign(static_cast<std::size_t>(n), 0xFF);
  logLine("[VORN-KR730DN][codestage] in water mark fileWidth=%d,,fileheight==%d\n", *width, *height);
  logLine("[VORN-KR730DN][codestage] in water mark BMPbuffer=(BYTE *)malloc(%d)\n", static_cast<int>(n));
  logLine("[VORN-KR730DN][codestage] in water mark bmpbitcount=%d\n", static_cast<int>(bitCount));
  readAt(fd.get(), BMPbuffer->data(), BMPbuffer->size(), static_cast<off_t>(kHeaderSize));
  return 1;
}

WatermarkPlacement watermarkPlacement(const CodestageJob& job, int pageWidth, int pageHeight) {
  WatermarkPlacement wm;
  wm.bits = job.BMPbuffer.data();
  wm.width = job.waterWidth;
  wm.height = job.waterHeight;
  wm.centred = job.shrinkMode >= 2 && job.shrinkMode <= 9;
  if (wm.centred) {
    // The offsets are added to page positions: a watermark 1000 wide on a page 800 wide gives dx =
    // 100, so page column 0 falls on watermark column 100. On a page 1200 wide dx is -100 and the
    // first 100 columns lie left of the watermark.
    wm.dx = (job.waterWidth - pageWidth) / 2;
    wm.dy = (job.waterHeight - pageHeight) / 2;
  }
  return wm;
}

// Returns the whole byte that holds the pixel's watermark position, not just its bit, as the
// callers OR whole bytes. Off the watermark it returns 0, which adds nothing.
unsigned char watermarkByteAt(const WatermarkPlacement& wm, int x, int y) {
  const int wbpl = (wm.width + 7) / 8;
  if (!wm.centred) {
    if (x >= wm.width || y >= wm.height) return 0;
    return wm.bits[static_cast<std::size_t>(wm.height - 1 - y) * wbpl + static_cast<std::size_t>(x / 8)];
  }
  const long row = static_cast<long>(wm.height) - 1 - y - wm.dy;
  // Plain division would round towards zero: with dx = -3, column 0 is at position -3, which must
  // give byte -1 and be rejected, not byte 0.
  const int byte = floorDiv8(x + wm.dx);
  if (row < 0 || row >= wm.height || byte < 0 || byte >= wbpl) return 0;
  return wm.bits[static_cast<std::size_t>(row) * wbpl + static_cast<std::size_t>(byte)];
}

namespace {

// Bits 0..n-1 of a byte.
unsigned lowBits(int n) { return n >= 8 ? 0xFFu : (1u << n) - 1; }

// Top-left anchoring: all pixels of page byte k share watermark byte k of the
// row, so a pixel's bit keeps it when the pixel lies over the watermark, and a
// padding bit keeps it when any pixel of the byte does.
void overlayRowTopLeft(const WatermarkPlacement& wm, int pageWidth, int y, unsigned char* row) {
  if (y >= wm.height) return;
  const int bpl = (pageWidth + 7) / 8;
  const unsigned char* source = wm.bits + static_cast<std::size_t>(wm.height - 1 - y) * ((wm.width + 7) / 8);
  const int covered = std::min(bpl, (wm.width + 7) / 8);
  for (int k = 0; k < covered; ++k) {
    const int first = 8 * k;
    // For a page 20 wide and a watermark 18 wide, byte 2 starts at pixel 16: pixels is 0x03 and
    // padding 0xF0, so bits 2 and 3, page pixels beyond the watermark, take nothing. The bound on
    // k keeps both counts above 0, as lowBits needs for its shift.
    const unsigned pixels = lowBits(std::min(pageWidth, wm.width) - first);
    const unsigned padding = 0xFFu & ~lowBits(pageWidth - first);
    row[bpl - 1 - k] = static_cast<unsigned char>(row[bpl - 1 - k] | (source[k] & (pixels | padding)));
  }
}

// Any anchoring, pixel by pixel from the last of each byte: `seen` holds the
// ORs made at the current pixel and all later ones, which is what its bit keeps.
void overlayRowGeneral(const WatermarkPlacement& wm, int pageWidth, int y, unsigned char* row) {
  const int bpl = (pageWidth + 7) / 8;
  for (int k = 0; k < bpl; ++k) {
    const int first = 8 * k;
    const int last = std::min(first + 7, pageWidth - 1);
    unsigned seen = 0, kept = 0;
    // The order must run from last to first. With dx = 3, pixels 7 to 5 read watermark byte 1 and
    // pixels 4 to 0 read byte 0, so bits 7 to 5 keep byte 1 alone while bits 4 to 0 keep both
    // bytes ORed.
    for (int x = last; x >= first; --x) {
      seen |= watermarkByteAt(wm, x, y);
      kept |= seen & (1u << (x - first));
    }
    const unsigned padding = 0xFFu & ~lowBits(last - first + 1);
    row[bpl - 1 - k] = static_cast<unsigned char>(row[bpl - 1 - k] | kept | (seen & padding));
  }
}

}  // namespace

// Only adds black dots, so row must already hold its screened or cleared bits. Both paths leave
// what the per-pixel ORs of screenPageReference leave; the top-left one can mask a byte at a time
// because watermark and page bytes line up.
void overlayRow(const WatermarkPlacement& wm, int pageWidth, int y, unsigned char* row) {
  if (wm.centred) {
    overlayRowGeneral(wm, pageWidth, y, row);
  } else {
    overlayRowTopLeft(wm, pageWidth, y, row);
  }
}
