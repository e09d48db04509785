// Helpers shared by the codestage tests: a private install directory, page
// files and the JBIG-KIT decoder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "../common/test_support.h"
#include "mono_bitmap.h"

namespace cstest {

// A job id of its own for every channel of every test process: above 100000,
// well below 2^31, and different between processes running at the same time.
inline int uniqueJobId() {
  static int counter = 0;
  return 100000 + (static_cast<int>(getpid()) % 4000000) * 256 + (counter++ % 256);
}

// A private install directory with its workspace, named by
// VORNLASER_INSTALL_DIR for the life of the object and removed at the end.
// subdir, when given, is a directory inside the temporary one that becomes
// the install directory (for long install paths).
class TempInstall {
 public:
  explicit TempInstall(const std::string& subdir = "") {
    char pattern[] = "/tmp/vorn-codestage-XXXXXX";
    root_ = std::string(mkdtemp(pattern)) + "/";
    dir_ = subdir.empty() ? root_ : root_ + subdir + "/";
    workspace_ = dir_ + "tmp/printfiles/";
    std::system(("mkdir -p '" + workspace_ + "' '" + dir_ + "WaterMark'").c_str());
    setenv("VORNLASER_INSTALL_DIR", dir_.c_str(), 1);
  }
  ~TempInstall() {
    unsetenv("VORNLASER_INSTALL_DIR");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;
  const std::string& dir() const { return dir_; }
  const std::string& workspace() const { return workspace_; }

 private:
  std::string root_, dir_, workspace_;
};

using testsupport::readAll;
using testsupport::writeFile;

inline bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A binary PPM as Ghostscript writes it.
inline std::string ppm(int width, int height, const std::vector<unsigned char>& rgb,
                       const std::string& header = "") {
  std::string text = header.empty() ? "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n"
                                    : header;
  return text + std::string(rgb.begin(), rgb.end());
}

inline std::vector<unsigned char> randomRaster(int width, int height, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(gen());
  return rgb;
}

// Every pixel of column x has grey value 255 * x / (width - 1): a left to right ramp.
inline std::vector<unsigned char> greyRamp(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char v = static_cast<unsigned char>(255 * x / (width - 1));
      for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = v;
    }
  }
  return rgb;
}

inline MonoBitmap randomBitmap(int width, int height, unsigned seed) {
  MonoBitmap bitmap(width, height);
  std::mt19937 gen(seed);
  for (auto& v : bitmap.data) v = static_cast<unsigned char>(gen());
  return bitmap;
}

// Decodes a whole plane file with JBIG-KIT; width and height of the image out.
inline bool decodeJbig(const std::string& bytes, MonoBitmap& out) {
  jbg_dec_state state;
  jbg_dec_init(&state);
  std::size_t used = 0;
  int result = jbg_dec_in(&state, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size(),
                          &used);
  bool ok = result == JBG_EOK;
  if (ok) {
    out = MonoBitmap(static_cast<int>(jbg_dec_getwidth(&state)), static_cast<int>(jbg_dec_getheight(&state)));
    const unsigned char* image = jbg_dec_getimage(&state, 0);
    out.data.assign(image, image + jbg_dec_getsize(&state));
  }
  jbg_dec_free(&state);
  return ok;
}

// Pixel x of row y of a mono bitmap (mirrored rows).
inline bool pixel(const MonoBitmap& b, int x, int y) {
  return (b.row(y)[b.bpl() - 1 - static_cast<std::size_t>(x) / 8] >> (x % 8)) & 1;
}

// Bit position p of a row, counted from the most significant bit of byte 0.
inline bool position(const MonoBitmap& b, int p, int y) { return (b.row(y)[p / 8] >> (7 - p % 8)) & 1; }

}  // namespace cstest
