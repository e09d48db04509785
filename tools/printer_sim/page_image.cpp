/*
 * Converts page images between JBIG, PBM, PNG and the in-memory Bitmap. The JBIG decoder and the
 * PNG file sit in small owners that release them on early returns as well. A received page goes
 * through decodeJbig() first; the result can be saved as it is by writePbm(), or turned by
 * asPrinted() and passed to writePng(). encodeJbig() goes the other way, from a Bitmap to coded
 * bytes. The functions share no state.
 */
#include "page_image.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

extern "C" {
#include <jbig.h>
}

namespace printersim {
namespace {

// Frees the decoder's memory on whichever return decodeJbig() takes. A copy would free the same
// buffers twice, hence the deleted copy operations.
struct DecoderState {
  jbg_dec_state state;
  DecoderState() { jbg_dec_init(&state); }
  ~DecoderState() { jbg_dec_free(&state); }
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one whitespace-separated header number of a PBM, skipping comments.
bool readHeaderNumber(std::istream& in, unsigned long& value) {
  int c = in.get();
  // A comment runs from '#' to the end of its line; blanks and comments may alternate before the
  // number.
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = in.get();
    }
    c = in.get();
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so a number above 320000 (20000 * 16) is refused long before the
    // multiplication could overflow.
    if (value > kMaxImageSide * 16) return false;
    c = in.get();
  }
  // After the height, the raster begins at the very next byte. That byte may itself look like a
  // blank, so no more than one is consumed.
  return c != EOF && std::isspace(c);  // exactly one blank ends the number
}

// libpng reports errors by longjmp; keep this free of objects with destructors.
bool writePngRows(std::FILE* file, const Bitmap& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back here with a non-zero result, so this one branch frees the structs
  // for both failures. png_destroy_write_struct copes with an info that is still null.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // In a 1-bit greyscale PNG 0 is black, while a Bitmap has 1 for black, so libpng is told to flip
  // the bits as it writes.
  png_set_invert_mono(png);
  const std::size_t bpl = image.bytesPerRow();
  for (unsigned long y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.rows.data() + y * bpl));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Output callback for JBIG-KIT, which hands over the coded data in successive chunks; target is
// the string that encodeJbig() returns.
void appendBytes(unsigned char* data, std::size_t length, void* target) {
  static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(data), length);
}

// The caller makes sure that four bytes exist from at onwards. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended. Bytes 00 00 13 60 give 4960.
unsigned long bigEndian32(const std::string& bytes, std::size_t at) {
  unsigned long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

std::string encodeJbig(const Bitmap& image) {
  std::string out;
  // A copy, because jbg_enc_init takes pointers to non-const pixels and image is const.
  std::vector<unsigned char> rows = image.rows;
  unsigned char* planes[1] = {rows.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, image.width, image.height, 1, planes, appendBytes, &out);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return out;
}

bool decodeJbig(const std::string& bie, Bitmap& image, std::size_t& trailing, std::string& error) {
  trailing = 0;
  if (bie.empty()) {
    error = "no data";
    return false;
  }
  // The decoder allocates the whole image from the header's size: look at it first.
  if (bie.size() >= 12) {
    // The header has the width in bytes 4 to 7 and the height in bytes 8 to 11. Data too short for
    // them skips this check and ends as incomplete below.
    const unsigned long width = bigEndian32(bie, 4);
    const unsigned long height = bigEndian32(bie, 8);
    if (width > kMaxImageSide || height > kMaxImageSide) {
      error = "image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large";
      return false;
    }
  }
  DecoderState decoder;
  jbg_dec_maxsize(&decoder.state, kMaxImageSide, kMaxImageSide);
  std::vector<unsigned char> data(bie.begin(), bie.end());
  std::size_t used = 0;
  const int result = jbg_dec_in(&decoder.state, data.data(), data.size(), &used);
  // The decoder used up its input before the image ended, as after a transfer that was cut off.
  if (result == JBG_EAGAIN) {
    error = "image incomplete after " + std::to_string(bie.size()) + " bytes";
    return false;
  }
  if (result != JBG_EOK) {
    error = jbg_strerror(result);
    return false;
  }
  if (jbg_dec_getplanes(&decoder.state) != 1) {
    error = std::to_string(jbg_dec_getplanes(&decoder.state)) + " planes";
    return false;
  }
  image.width = jbg_dec_getwidth(&decoder.state);
  image.height = jbg_dec_getheight(&decoder.state);
  const unsigned char* pixels = jbg_dec_getimage(&decoder.state, 0);
  // The pixels belong to the decoder and are freed with it on return, so they are copied out here.
  image.rows.assign(pixels, pixels + jbg_dec_getsize(&decoder.state));
  // With 1000 bytes given and 990 used, trailing is 10.
  trailing = data.size() - used;
  return true;
}

bool writePbm(const std::string& path, const Bitmap& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P4\n" << image.width << ' ' << image.height << '\n';
  out.write(reinterpret_cast<const char*>(image.rows.data()), static_cast<std::streamsize>(image.rows.size()));
  return static_cast<bool>(out);
}

bool readPbm(const std::string& path, Bitmap& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  char magic[2] = {0, 0};
  in.read(magic, 2);
  if (!in || magic[0] != 'P' || magic[1] != '4') {
    error = path + " is not a raw PBM";
    return false;
  }
  if (!readHeaderNumber(in, image.width) || !readHeaderNumber(in, image.height)) {
    error = path + " has a bad PBM header";
    return false;
  }
  image.rows.assign(image.bytesPerRow() * image.height, 0);
  in.read(reinterpret_cast<char*>(image.rows.data()), static_cast<std::streamsize>(image.rows.size()));
  // Bytes behind the raster are ignored, but fewer than bytesPerRow() * height are an error.
  if (static_cast<std::size_t>(in.gcount()) != image.rows.size()) {
    error = path + " is cut short";
    return false;
  }
  return true;
}

Bitmap asPrinted(const Bitmap& received) {
  Bitmap sheet;
  sheet.width = received.width;
  sheet.height = received.height;
  const std::size_t bpl = received.bytesPerRow();
  sheet.rows.assign(received.rows.size(), 0);
  for (unsigned long y = 0; y < received.height; ++y) {
    const unsigned char* in = received.rows.data() + y * bpl;
    unsigned char* out = sheet.rows.data() + y * bpl;
    for (unsigned long x = 0; x < received.width; ++x) {
      // Pixels are mirrored one by one, because a width that is no multiple of 8 leaves padding
      // bits at the end of the row. With width 10, x = 0 reads pixel 9 (byte 1, mask 0x40) and
      // sets mask 0x80 in byte 0; the padding stays 0.
      const unsigned long from = received.width - 1 - x;
      if ((in[from / 8] & (0x80u >> (from % 8))) != 0) out[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    }
  }
  return sheet;
}

bool writePng(const std::string& path, const Bitmap& image) {
  File file(std::fopen(path.c_str(), "wb"));
  // PNG has no image of zero width or height, so such a bitmap is refused before libpng sees it.
  if (!file || image.width == 0 || image.height == 0) return false;
  return writePngRows(file.get(), image);
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace printersim
