// A page file as the stages expect it from Ghostscript's ppmraw device: the
// header Ghostscript writes, then width x height pixels of three bytes, rows
// top first. The app writes one for every page of a raster job, in place of
// ripstage and Ghostscript.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The header of a page of width x height pixels, byte for byte as Ghostscript writes it.
std::string pageFileHeader(unsigned width, unsigned height);
// Bytes of a complete page file of that size.
std::uint64_t pageFileSize(unsigned width, unsigned height);

// How a raster line's bytes read: 8-bit gray with 0 black (sgray), or 8-bit
// black with 0 white.
enum class LineKind { Gray, Black };

class PageFileWriter {
 public:
  // Opens path (created new, never through a link) for a page of width x height.
  PageFileWriter(const std::string& path, unsigned width, unsigned height);
  ~PageFileWriter();
  PageFileWriter(const PageFileWriter&) = delete;
  PageFileWriter& operator=(const PageFileWriter&) = delete;

  bool ok() const { return file_ != nullptr && !failed_; }
  // Writes the next row from a raster line of lineWidth pixels: the page's
  // width is cut from its left, a shorter line is made up with white. Rows
  // beyond the page's height are dropped.
  void writeRow(const unsigned char* line, unsigned lineWidth, LineKind kind);
  // Fills the rows not written with white and closes the file; false when
  // anything could not be written.
  bool finish();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  unsigned width_;
  unsigned height_;
  unsigned rows_ = 0;
  bool failed_ = false;
  std::vector<unsigned char> row_;
};
