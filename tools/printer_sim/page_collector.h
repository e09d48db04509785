// Gathers the raster packages of each page and, at its end of page, has the
// page's files written into the output directory: page-NNN.jbg (the bytes
// received), page-NNN.pbm and page-NNN.png (decoded), and page-NNN-red.jbg and
// page-NNN-red.pbm for red-plane data.
//
// Decoding runs on a thread of its own, so that a large page does not hold up
// the printer's answers to the queries after it. Pages are numbered in the
// order received; the object waits for every page's files before it goes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "stream_parser.h"
#include "transcript.h"

namespace printersim {

class PageCollector {
 public:
  PageCollector(std::string outDir, Transcript& transcript);
  ~PageCollector();
  PageCollector(const PageCollector&) = delete;
  PageCollector& operator=(const PageCollector&) = delete;

  void package(const StreamEvent& event);

  // Ends the page at "Event=EndOfPage;". Returns true when black-plane data
  // made a new page. Red-plane data without black data belongs to the page
  // before (it is what the printer asked for after that page's end).
  bool endOfPage();

  // Drops data of a page that never got its end of page.
  void discard();

  // Waits until every page handed over so far has its files.
  void finish();

  int pages() const { return pages_; }

 private:
  struct Plane {
    int page;
    bool red;
    std::string bytes;
  };
  void writePlane(const Plane& plane);
  void writeLoop();
  std::string pagePath(int page, const char* suffix) const;

  std::string outDir_;
  Transcript& transcript_;
  std::string black_;
  std::string red_;
  bool haveBlack_ = false;
  bool haveRed_ = false;
  int pages_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Plane> queue_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread writer_;
};

}  // namespace printersim
