/*
 * Turns raster data into page files with the help of one background thread. package() and
 * endOfPage() run on the caller's thread and gather the current page's planes without a lock;
 * endOfPage() then moves them into a queue guarded by mutex_. writeLoop() takes them out one by
 * one, saves the bytes, decodes them and writes the images. changed_ serves both directions: it
 * wakes the writer for new work and finish() when a plane is done.
 */
#include "page_collector.h"

#include <cstdio>

#include "page_image.h"

namespace printersim {

PageCollector::PageCollector(std::string outDir, Transcript& transcript)
    : outDir_(std::move(outDir)), transcript_(transcript), writer_([this] { writeLoop(); }) {}

PageCollector::~PageCollector() {
  {
    // closing_ is set under the lock, so the writer cannot check it and then miss the wake-up
    // before it sleeps. The writer empties the queue before it returns, so join() also waits for
    // files still to be written.
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void PageCollector::package(const StreamEvent& event) {
  if (event.red) {
    red_ += event.data;
    haveRed_ = true;
  } else {
    black_ += event.data;
    haveBlack_ = true;
  }
}

bool PageCollector::endOfPage() {
  std::deque<Plane> planes;
  const bool newPage = haveBlack_;
  if (haveBlack_) planes.push_back({++pages_, false, std::move(black_)});
  if (haveRed_) {
    // Red data alone goes to the page before: after page 3 it becomes page 3's red plane. With no
    // page yet it takes number 1, and the next black page becomes 2.
    const int page = pages_ > 0 ? pages_ : ++pages_;
    planes.push_back({page, true, std::move(red_)});
  }
  black_.clear();
  red_.clear();
  haveBlack_ = haveRed_ = false;
  if (!planes.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Plane& plane : planes) queue_.push_back(std::move(plane));
  }
  changed_.notify_all();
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

void PageCollector::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough, since the writer removes a plane before it works on it; busy_
  // covers that time.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void PageCollector::writeLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, nothing left
    Plane plane = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Decoding runs unlocked so that endOfPage() can queue more planes meanwhile.
    lock.unlock();
    writePlane(plane);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

std::string PageCollector::pagePath(int page, const char* suffix) const {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d%s", page, suffix);
  return outDir_ + "/" + name;
}

void PageCollector::writePlane(const Plane& plane) {
  char label[32];
  std::snprintf(label, sizeof label, plane.red ? "page %03d red plane" : "page %03d", plane.page);
  // Written before decoding, so that an undecodable page still leaves the bytes received.
  writeBytes(pagePath(plane.page, plane.red ? "-red.jbg" : ".jbg"), plane.bytes);
  Bitmap image;
  std::size_t trailing = 0;
  std::string error;
  if (!decodeJbig(plane.bytes, image, trailing, error)) {
    transcript_.note(std::string(label) + " undecodable: " + error);
    return;
  }
  writePbm(pagePath(plane.page, plane.red ? "-red.pbm" : ".pbm"), image);
  if (!plane.red) writePng(pagePath(plane.page, ".png"), asPrinted(image));
  transcript_.note(std::string(label) + " decoded " + std::to_string(image.width) + "x" +
                   std::to_string(image.height));
  if (trailing > 0) {
    transcript_.note(std::string(label) + ": " + std::to_string(trailing) + " bytes after the end of the image");
  }
}

}  // namespace printersim
