// The plane writer and its coder against JBIG-KIT's encoder run with the same options: the
// same bytes for every kind of page, so that what the printer receives does
// not depend on which of the two coded it. Cases reach the coder's corners:
// stripes of typical (repeated or blank) rows, widths that are not whole
// bytes, images smaller than a stripe or the template, carries and 0xFF
// stuffing in noise, screens whose period makes the template move, paper
// coded a run at a time with the template at its default place and moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codestage_test_support.h"
#include "jbig_output.h"
#include "screening.h"
#include "threshold_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;

void collect(unsigned char* data, std::size_t length, void* out) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), data, data + length);
}

// JBIG-KIT with the plane file's options. It clears the padding bits of a
// copy of the bitmap, as the plane writer does of the bitmap itself.
Bytes codedByJbigKit(MonoBitmap bitmap) {
  Bytes out;
  unsigned char* planes[1] = {bitmap.data.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, static_cast<unsigned long>(bitmap.width), static_cast<unsigned long>(bitmap.height), 1,
               planes, collect, &out);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON,
                  stripeLines(static_cast<unsigned long>(bitmap.height)), 8, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return out;
}

// The plane writer, which clears the padding bits and hands the coder its
// stripes, into a plane file read back whole.
Bytes codedByUs(MonoBitmap bitmap) {
  cstest::TempInstall install;
  const std::string path = install.workspace() + "42-outredelsejbg1.jbg";
  if (bmp_to_jbg(path, bitmap) != 1) return {};
  const std::string plane = cstest::readAll(path);
  return Bytes(plane.begin(), plane.end());
}

// Where an ATMOVE marker segment begins in a coded image, or npos. Inside
// coded data ESC is always followed by a stuffing 0, so ESC 0x06 is a marker.
std::size_t atMoveAt(const Bytes& coded, std::size_t from = 20) {
  for (std::size_t i = from; i + 1 < coded.size(); ++i)
    if (coded[i] == 0xFF && coded[i + 1] == 0x06) return i;
  return std::string::npos;
}

MonoBitmap screened(const std::vector<unsigned char>& rgb, int w, int h, ThresholdTable table) {
  return screenPageReference(rgb.data(), w, h, table, nullptr);
}

// A smooth picture: grey rising over x, falling over y, with a ripple.
std::vector<unsigned char> photoLike(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + 50.0 * x / w - 50.0 * y / h;
      const auto g = static_cast<unsigned char>(std::lround(std::fmin(255, std::fmax(0, v))));
      for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = g;
    }
  return rgb;
}

// Lines of "text" (short black runs) between bands of paper; many rows repeat.
MonoBitmap textLike(int w, int h, unsigned seed) {
  MonoBitmap b(w, h);
  std::mt19937 gen(seed);
  for (int y = 0; y < h; ++y) {
    if (y % 50 < 20) continue;
    if (y % 3 == 1) {
      std::memcpy(b.row(y), b.row(y - 1), b.bpl());
      continue;
    }
    for (std::size_t i = 0; i < b.bpl(); ++i) b.row(y)[i] = (gen() % 5 == 0) ? static_cast<unsigned char>(gen()) : 0;
  }
  return b;
}

// Noise with a given share of black pixels.
MonoBitmap noise(int w, int h, double black, unsigned seed) {
  MonoBitmap b(w, h);
  std::mt19937 gen(seed);
  std::bernoulli_distribution dot(black);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dot(gen)) b.row(y)[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return b;
}

// Every row the same pattern of period p, shifted by one pixel a row, plus a
// little noise: the pixel p to the left predicts best, so the template moves.
MonoBitmap periodic(int w, int h, int p, unsigned seed) {
  MonoBitmap b(w, h);
  std::mt19937 gen(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((((x + y) % p) < p / 2) != (gen() % 64 == 0)) b.row(y)[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return b;
}

struct CoderCase {
  const char* name;
  std::function<MonoBitmap()> page;
};

void PrintTo(const CoderCase& c, std::ostream* os) { *os << c.name; }

const CoderCase kCases[] = {
    {"Blank_A4", [] { return MonoBitmap(4960, 7016); }},
    {"OneBlackRowOnPaper", [] {
       MonoBitmap b(300, 90);
       std::memset(b.row(45), 0xFF, b.bpl());
       return b;
     }},
    {"Text_1203x2600", [] { return textLike(1203, 2600, 1); }},
    {"Text_2479x3508", [] { return textLike(2479, 3508, 2); }},
    {"Noise_Half_777x300", [] { return noise(777, 300, 0.5, 3); }},
    {"Noise_Sparse_1001x400", [] { return noise(1001, 400, 0.03, 4); }},
    {"Noise_Dense_640x333", [] { return noise(640, 333, 0.97, 5); }},
    {"RandomBytes_2000x250", [] { return cstest::randomBitmap(2000, 250, 6); }},
    {"Tiny_1x1", [] { return noise(1, 1, 0.5, 7); }},
    {"Tiny_7x3", [] { return noise(7, 3, 0.5, 8); }},
    {"Tiny_9x5_Black", [] { return noise(9, 5, 1.0, 9); }},
    {"Narrow_12x500", [] { return noise(12, 500, 0.4, 10); }},
    {"ShortRows_3000x2", [] { return noise(3000, 2, 0.5, 11); }},
    {"Periods_3_to_8", [] {
       MonoBitmap b(1500, 6 * 140);
       for (int p = 3; p <= 8; ++p) {
         MonoBitmap part = periodic(1500, 140, p, 20u + static_cast<unsigned>(p));
         std::memcpy(b.row((p - 3) * 140), part.data.data(), part.data.size());
       }
       return b;
     }},
    {"MovedTemplateThenText", [] {
       MonoBitmap b = textLike(1500, 1400, 30);
       MonoBitmap top = periodic(1500, 300, 4, 31);
       std::memcpy(b.data.data(), top.data.data(), top.data.size());
       return b;
     }},
    {"MatrixScreen_Ramp", [] { return screened(cstest::greyRamp(1800, 700), 1800, 700, {MATRIX, 4}); }},
    {"MatrixScreen_Photo", [] { return screened(photoLike(2480, 1200), 2480, 1200, {MATRIX, 4}); }},
    {"FineScreen_Photo", [] { return screened(photoLike(2480, 1200), 2480, 1200, {FINE_TAry_128, 128}); }},
    {"FineScreen_Ramp", [] { return screened(cstest::greyRamp(1203, 900), 1203, 900, {FINE_TAry_128, 128}); }},
};

MonoBitmap pageOf(const std::string& name) {
  for (const CoderCase& c : kCases)
    if (name == c.name) return c.page();
  ADD_FAILURE() << "no case " << name;
  return MonoBitmap(8, 8);
}

class JbigCoderMatchesJbigKit : public ::testing::TestWithParam<CoderCase> {};

TEST_P(JbigCoderMatchesJbigKit, ByteForByte) {
  const MonoBitmap page = GetParam().page();
  const Bytes expected = codedByJbigKit(page);
  const Bytes coded = codedByUs(page);
  ASSERT_EQ(coded.size(), expected.size());
  std::size_t first = 0;
  while (first < coded.size() && coded[first] == expected[first]) ++first;
  EXPECT_EQ(first, coded.size()) << "first difference at byte " << first;
}

INSTANTIATE_TEST_SUITE_P(Pages, JbigCoderMatchesJbigKit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases above are only worth their name if the template does move in
// some of them: to several places, and more than once in one image.
TEST(JbigCoderTemplateMoves, TheCasesMoveTheTemplate) {
  const Bytes periods = codedByJbigKit(pageOf("Periods_3_to_8"));
  std::vector<int> places;
  for (std::size_t at = atMoveAt(periods); at != std::string::npos; at = atMoveAt(periods, at + 2))
    places.push_back(periods[at + 6]);
  EXPECT_GE(places.size(), 3u);
  EXPECT_GE(std::set<int>(places.begin(), places.end()).size(), 3u);
  EXPECT_NE(atMoveAt(codedByJbigKit(pageOf("MovedTemplateThenText"))), std::string::npos) << "the template moved above the text";
  EXPECT_NE(atMoveAt(codedByJbigKit(pageOf("MatrixScreen_Ramp"))), std::string::npos) << "the 4 x 4 screen moves it";
}

}  // namespace
