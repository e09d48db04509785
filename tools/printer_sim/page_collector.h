// Gathers the raster packages of each page and, at its end of page, writes the
// page's files into the output directory: page-NNN.jbg (the bytes received),
// page-NNN.pbm and page-NNN.png (decoded), and page-NNN-red.jbg and
// page-NNN-red.pbm for red-plane data.
#pragma once

#include <string>

#include "stream_parser.h"
#include "transcript.h"

namespace printersim {

class PageCollector {
 public:
  PageCollector(std::string outDir, Transcript& transcript) : outDir_(std::move(outDir)), transcript_(transcript) {}

  void package(const StreamEvent& event);

  // Ends the page at "Event=EndOfPage;". Returns true when black-plane data
  // made a new page. Red-plane data without black data belongs to the page
  // before (it is what the printer asked for after that page's end).
  bool endOfPage();

  // Drops data of a page that never got its end of page.
  void discard();

  int pages() const { return pages_; }

 private:
  void writePlane(int page, const std::string& bytes, bool red);
  std::string pagePath(int page, const char* suffix) const;

  std::string outDir_;
  Transcript& transcript_;
  std::string black_;
  std::string red_;
  bool haveBlack_ = false;
  bool haveRed_ = false;
  int pages_ = 0;
};

}  // namespace printersim
