// Bi-level page images: JBIG decoding and the PBM and PNG files of a page.
#pragma once

#include <string>
#include <vector>

namespace printersim {

// A 1-bit image: rows top first, (width + 7) / 8 bytes each, most significant
// bit first, bit value 1 = black (the PBM and JBIG convention).
struct Bitmap {
  unsigned long width = 0;
  unsigned long height = 0;
  std::vector<unsigned char> rows;
  std::size_t bytesPerRow() const { return (width + 7) / 8; }
};

// Largest image the decoder accepts, in pixels each way.
inline constexpr unsigned long kMaxImageSide = 20000;

// Decodes one JBIG bi-level image entity of one plane. On failure returns false
// and the reason. trailing receives the number of bytes behind the image's end.
bool decodeJbig(const std::string& bie, Bitmap& image, std::size_t& trailing, std::string& error);

// Codes an image as one JBIG bi-level image entity with JBIG-KIT's default
// settings (what a driver sends); for tests that need a page to send.
std::string encodeJbig(const Bitmap& image);

// Raw PBM (P4).
bool writePbm(const std::string& path, const Bitmap& image);
bool readPbm(const std::string& path, Bitmap& image, std::string& error);

// 1-bit greyscale PNG, black where the bitmap has 1.
bool writePng(const std::string& path, const Bitmap& image);

// The sheet as the printer lays it down: the engine writes each received row
// from its last pixel to its first, so column x of the sheet is pixel
// width - 1 - x of the row. The PNG of a page shows this; the PBM keeps the
// rows as received.
Bitmap asPrinted(const Bitmap& received);

bool writeBytes(const std::string& path, const std::string& bytes);

}  // namespace printersim
