#include "page_collector.h"

#include <cstdio>

#include "page_image.h"

namespace printersim {

void PageCollector::package(const StreamEvent& event) {
  if (event.red) {
    red_ += event.data;
    haveRed_ = true;
  } else {
    black_ += event.data;
    haveBlack_ = true;
  }
}

std::string PageCollector::pagePath(int page, const char* suffix) const {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d%s", page, suffix);
  return outDir_ + "/" + name;
}

void PageCollector::writePlane(int page, const std::string& bytes, bool red) {
  char label[32];
  std::snprintf(label, sizeof label, red ? "page %03d red plane" : "page %03d", page);
  writeBytes(pagePath(page, red ? "-red.jbg" : ".jbg"), bytes);
  Bitmap image;
  std::size_t trailing = 0;
  std::string error;
  if (!decodeJbig(bytes, image, trailing, error)) {
    transcript_.note(std::string(label) + " undecodable: " + error);
    return;
  }
  writePbm(pagePath(page, red ? "-red.pbm" : ".pbm"), image);
  if (!red) writePng(pagePath(page, ".png"), image);
  transcript_.note(std::string(label) + " decoded " + std::to_string(image.width) + "x" +
                   std::to_string(image.height));
  if (trailing > 0) {
    transcript_.note(std::string(label) + ": " + std::to_string(trailing) + " bytes after the end of the image");
  }
}

bool PageCollector::endOfPage() {
  const bool newPage = haveBlack_;
  if (haveBlack_) writePlane(++pages_, black_, false);
  if (haveRed_) {
    const int page = pages_ > 0 ? pages_ : ++pages_;
    writePlane(page, red_, true);
  }
  black_.clear();
  red_.clear();
  haveBlack_ = haveRed_ = false;
  return newPage;
}

void PageCollector::discard() {
  if (haveBlack_ || haveRed_) {
    transcript_.note("page data without end of page dropped: " + std::to_string(black_.size() + red_.size()) +
                     " bytes");
  }
  black_.clear();
  red_.clear();
  haveBlack_ = haveRed_ = false;
}

}  // namespace printersim
