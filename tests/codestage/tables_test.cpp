// The threshold tables and how a job's GammaDarkness choice selects them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "codestage_test_support.h"
#include "job_options.h"
#include "threshold_tables.h"

namespace {

// Pins the halftone threshold tables and the path from a job's GammaDarkness choice to the table
// it uses. The base table is checked by sample rows, level counts and cell structure. The Normal
// table is then shown to follow from it through deriveGammaTable, and the committed source to
// match what the generator program writes. The selection cases build on that by comparing the
// job's Halftone_tbl with a fixed table or with one derived on the spot. Tables are 128 x 128
// bytes stored row by row, so row r starts at r * 128.
std::vector<int> prefix(const unsigned char* table, int row) {
  return std::vector<int>(table + row * 128, table + row * 128 + 16);
}

TEST(FineScreen, RowPrefixes) {
  EXPECT_EQ(prefix(FINE_TAry_128, 0),
            (std::vector<int>{67, 51, 59, 114, 190, 206, 198, 143, 64, 48, 56, 111, 187, 203, 195, 140}));
  EXPECT_EQ(prefix(FINE_TAry_128, 1),
            (std::vector<int>{35, 3, 19, 98, 222, 254, 238, 159, 32, 0, 16, 95, 219, 250, 235, 155}));
  EXPECT_EQ(prefix(FINE_TAry_Normal_128, 0),
            (std::vector<int>{28, 18, 23, 68, 157, 179, 168, 98, 26, 16, 21, 65, 153, 175, 164, 95}));
}

TEST(FineScreen, EveryLevelOccurs) {
  std::map<int, int> count;
  for (unsigned char v : FINE_TAry_128) ++count[v];
  // 255 distinct values with 0 and 254 as the extremes leave no gap, so each level occurs. This
  // has to run before the loop, because count[level] would insert a missing level and change the
  // size.
  ASSERT_EQ(count.size(), 255u);
  EXPECT_EQ(count.begin()->first, 0);
  EXPECT_EQ(count.rbegin()->first, 254);
  EXPECT_EQ(count[254], 33);
  for (int level = 1; level < 254; ++level) {
    EXPECT_GE(count[level], 16) << level;
    EXPECT_LE(count[level], 120) << level;
  }
}

TEST(FineScreen, IsAClusteredDotScreenOfTwoDotsPerCell) {
  // In every 8 x 8 cell the blocks around (1,5) and (5,1) grow the black dots
  // (the upper half of the levels), those around (1,1) and (5,5) the white ones.
  for (int cy = 0; cy < 16; ++cy) {
    for (int cx = 0; cx < 16; ++cx) {
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          // The shift by one row makes row 7 wrap round into the block of rows 0 to 2. For example
          // r = 1, c = 5 gives rr = 2 and 0 != 1, so black; r = 5, c = 5 gives rr = 6 and 1 == 1,
          // so white.
          const int rr = (r + 1) % 8;
          const bool blackBlock = (rr / 4) != (c / 4);
          const int v = FINE_TAry_128[(cy * 8 + r) * 128 + cx * 8 + c];
          ASSERT_EQ(v >= 127, blackBlock) << cx << "," << cy << " " << r << "," << c;
        }
      }
      // The dot centres hold the cell's extremes.
      const unsigned char* cell = FINE_TAry_128 + cy * 8 * 128 + cx * 8;
      EXPECT_GE(cell[1 * 128 + 5], 250);
      EXPECT_LE(cell[1 * 128 + 1], 4);
    }
  }
}

TEST(FineScreen, NormalIsTheGamma165Derivation) {
  unsigned char derived[128 * 128];
  deriveGammaTable(FINE_TAry_128, 1.65f, derived);
  EXPECT_EQ(std::memcmp(derived, FINE_TAry_Normal_128, sizeof derived), 0);
  // At this gamma 254 maps to 253 and low results are raised to 1, so the 0 and 254 of the base
  // table both disappear.
  for (unsigned char v : FINE_TAry_Normal_128) {
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 253);
  }
}

TEST(FineScreen, CommittedTablesAreTheGeneratorsOutput) {
  char pattern[] = "/tmp/vorn-codestage-screen-XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string out = pattern;
  ASSERT_EQ(std::system((std::string(SCREEN_GEN_BINARY) + " " + out).c_str()), 0);
  // The comparison is byte for byte, so a hand edit of the committed file fails unless the
  // generator changes with it.
  EXPECT_EQ(cstest::readAll(out), cstest::readAll(std::string(CODESTAGE_SOURCE_DIR) + "/fine_screen_tables.cpp"));
  unlink(out.c_str());
}

TEST(GammaLut, SinglePrecisionCurve) {
  unsigned char lut[256];
  gammaLut(1.65f, lut);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[255], 255);
  EXPECT_EQ(lut[67], 28);
  EXPECT_EQ(lut[254], 253);
  gammaLut(1.0f, lut);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lut[i], i);
}

TEST(GammaDerivation, EntriesAreClampedBeforeAndAfter) {
  unsigned char in[128 * 128];
  std::memcpy(in, FINE_TAry_128, sizeof in);
  unsigned char out[128 * 128];
  deriveGammaTable(in, 4.0f, out);
  unsigned char lut[256];
  gammaLut(4.0f, lut);
  for (int i = 0; i < 128 * 128; ++i) {
    int t = std::clamp<int>(in[i], 1, 254);
    ASSERT_EQ(out[i], std::clamp<int>(lut[t], 1, 254)) << i;
  }
  // Entry 0 counts as 1, which g = 4 maps to 0, raised to 1.
  EXPECT_EQ(out[128 + 9], 1);
}

struct Selection {
  const char* choice;  // nullptr: GammaDarkness absent
  int flagOff;
  const unsigned char* expected;  // nullptr: derived
  float gamma;
};

class GammaSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(GammaSelection, TableInUse) {
  const Selection s = GetParam();
  CodestageJob job("42");
  // A filler pattern, so that a table left unwritten cannot pass the comparison below.
  job.Halftone_tbl.fill(0xAA);
  if (s.choice) {
    ASSERT_TRUE(applyChoice(job, "GammaDarkness", s.choice));
  }
  prepareThresholdTable(job);
  EXPECT_EQ(job.HalftoneFlagOFF, s.flagOff);
  // With the flag set there is no table to compare, so the contents of Halftone_tbl are left
  // unchecked.
  if (s.flagOff) return;
  unsigned char expected[128 * 128];
  if (s.expected) {
    std::memcpy(expected, s.expected, sizeof expected);
  } else {
    deriveGammaTable(FINE_TAry_128, s.gamma, expected);
  }
  EXPECT_EQ(std::memcmp(job.Halftone_tbl.data(), expected, sizeof expected), 0);
}

// darkness5 expects the base table itself: deriving at gamma 1.0 would raise its 0 entries to 1
// and fail the comparison. darkness9 is accepted by applyChoice yet ends like an absent choice.
INSTANTIATE_TEST_SUITE_P(
    Choices, GammaSelection,
    ::testing::Values(Selection{nullptr, 1, nullptr, 0}, Selection{"darkness0", 1, nullptr, 0},
                      Selection{"darkness1", 0, nullptr, 4.0f}, Selection{"darkness2", 0, nullptr, 2.0f},
                      Selection{"darkness3", 0, FINE_TAry_Normal_128, 1.65f},
                      Selection{"darkness4", 0, nullptr, 1.35f}, Selection{"darkness5", 0, FINE_TAry_128, 1.0f},
                      Selection{"darkness9", 1, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.choice ? info.param.choice : "absent"); });

// The sixteen values are 8, 24, 40 and so on up to 248, each once.
TEST(Matrix, OrderedDitherValues) {
  EXPECT_EQ(std::vector<int>(MATRIX, MATRIX + 16),
            (std::vector<int>{56, 168, 104, 40, 120, 200, 248, 184, 152, 216, 232, 136, 8, 72, 88, 24}));
}

}  // namespace
