// Turns a 1-bit PBM (P4) page image into a watermark file of codestage:
// a 54-byte bitmap file and info header (little-endian), then the pixel rows
// bottom row first, (width + 7) / 8 bytes each without padding, byte k of a
// row covering columns 8k..8k+7, 1 = black.
//
// The bits of every byte are stored in the order of codestage's page rows,
// not the PBM's: column 8k + b in bit value 2^b. codestage stores each page
// row mirrored (pixel x in bit value 2^(x mod 8) of its byte) and ORs each
// watermark byte whole into the page byte that holds the same eight columns,
// so only this order lays every column of the watermark over its own pixel;
// the PBM's order (column 8k in the most significant bit) would print every
// group of eight dots mirrored.
//
// Usage: watermark_gen IN.pbm OUT.bmp DPI
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Pbm {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rows;  // top row first
};

// The next number of the PBM header, skipping blanks and comments.
bool headerNumber(const std::string& data, std::size_t& pos, std::uint32_t& value) {
  for (;;) {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    if (pos < data.size() && data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos]))) return false;
  std::uint64_t v = 0;
  while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos]))) {
    v = v * 10 + static_cast<std::uint64_t>(data[pos++] - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool readPbm(const char* path, Pbm& pbm) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 2 || data.compare(0, 2, "P4") != 0) return false;
  std::size_t pos = 2;
  if (!headerNumber(data, pos, pbm.width) || !headerNumber(data, pos, pbm.height)) return false;
  ++pos;  // the single blank before the raster
  const std::uint64_t bytes = (pbm.width + 7ull) / 8 * pbm.height;
  if (pbm.width == 0 || pbm.height == 0 || pos > data.size() || data.size() - pos < bytes) return false;
  pbm.rows.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                  data.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
  return true;
}

// The byte with its bits in reverse order: bit 7 becomes bit 0, and so on.
unsigned char reversedBits(unsigned char v) {
  unsigned char out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (v & (1u << bit)) out = static_cast<unsigned char>(out | (0x80u >> bit));
  }
  return out;
}

void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

std::vector<unsigned char> watermarkFile(const Pbm& pbm, unsigned dpi) {
  const std::uint32_t wbpl = (pbm.width + 7) / 8;
  const std::uint32_t image = wbpl * pbm.height;
  const std::uint32_t perMetre = static_cast<std::uint32_t>(dpi * 10000u / 254u);
  std::vector<unsigned char> out;
  out.reserve(54 + image);
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + image);  // file size
  put32(out, 0);           // reserved
  put32(out, 54);          // pixel rows right behind the info header
  put32(out, 40);          // info header size
  put32(out, pbm.width);
  put32(out, pbm.height);
  put16(out, 1);           // planes
  put16(out, 1);           // bits per pixel
  put32(out, 0);           // no compression
  put32(out, image);
  put32(out, perMetre);
  put32(out, perMetre);
  put32(out, 0);           // colours used
  put32(out, 0);           // important colours
  for (std::uint32_t r = pbm.height; r-- > 0;) {
    const unsigned char* row = pbm.rows.data() + static_cast<std::size_t>(r) * wbpl;
    for (std::uint32_t k = 0; k < wbpl; ++k) out.push_back(reversedBits(row[k]));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " IN.pbm OUT.bmp DPI\n";
    return 2;
  }
  Pbm pbm;
  if (!readPbm(argv[1], pbm)) {
    std::cerr << argv[1] << ": not a complete P4 bitmap\n";
    return 1;
  }
  const std::vector<unsigned char> out = watermarkFile(pbm, static_cast<unsigned>(std::atoi(argv[3])));
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
