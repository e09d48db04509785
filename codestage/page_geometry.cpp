#include "page_geometry.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<unsigned char, 256> makeReversedBytes() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) {
      if (i & (1 << b)) r |= 0x80 >> b;
    }
    table[static_cast<std::size_t>(i)] = static_cast<unsigned char>(r);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kReversed = makeReversedBytes();

// out = in with its positions 0..width-1 (from the most significant bit of
// byte 0) in reverse order; positions from width on are paper.
void reverseRow(const unsigned char* in, unsigned char* out, std::size_t bpl, int width) {
  // Reversing all 8*bpl positions puts the row's positions one shift too far
  // along; shift the whole row back towards the start by the padding.
  unsigned shift = static_cast<unsigned>(8 * bpl - static_cast<std::size_t>(width));
  for (std::size_t b = 0; b < bpl; ++b) {
    unsigned cur = kReversed[in[bpl - 1 - b]];
    unsigned next = b + 1 < bpl ? kReversed[in[bpl - 2 - b]] : 0u;
    out[b] = static_cast<unsigned char>(shift == 0 ? cur : ((cur << shift) | (next >> (8 - shift))));
  }
}

}  // namespace

PageSize fixedPageSize(int choice) {
  switch (choice) {
    case 1: return {9920, 14032};
    case 3: return {2479, 3508};
    default: return {4960, 7016};
  }
}

MonoBitmap Zooming_Page(const MonoBitmap& source, int resolutionChoice) {
  PageSize size = fixedPageSize(resolutionChoice);
  MonoBitmap target(size.width, size.height);
  const std::size_t tb = target.bpl();
  const std::size_t sb = source.bpl();
  // Target byte j of a row holds source byte j + sb - tb.
  const std::size_t skip = sb > tb ? sb - tb : 0;  // source bytes cut away at the start
  const std::size_t lead = tb > sb ? tb - sb : 0;  // target bytes no source reaches
  const std::size_t count = std::min(sb, tb);
  const int rows = std::min(size.height - 1, source.height);
  for (int r = 0; r < rows; ++r) {
    std::memcpy(target.row(r) + lead, source.row(r) + skip, count);
  }
  return target;
}

void Image_head2back(MonoBitmap& bitmap) {
  const std::size_t bpl = bitmap.bpl();
  MonoBitmap turned(bitmap.width, bitmap.height);
  for (int r = 0; r < bitmap.height; ++r) {
    reverseRow(bitmap.row(r), turned.row(bitmap.height - 1 - r), bpl, bitmap.width);
  }
  bitmap.data.swap(turned.data);
}
