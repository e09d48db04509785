// The plane file: a JBIG bi-level image entity that JBIG-KIT's own decoder
// reads back to the coded bitmap, with the fixed 20-byte header.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "codestage_test_support.h"
#include "jbig_output.h"

namespace {

using cstest::TempInstall;

std::string header(const std::string& bytes) { return bytes.substr(0, 20); }

std::string bytesOf(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

unsigned long l0Of(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 12;
  return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

struct RoundTrip {
  int width, height;
  unsigned long l0;
};

class JbigRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JbigRoundTrip, DecodesToTheCodedBitmapWithPaddingCleared) {
  TempInstall install;
  const RoundTrip c = GetParam();
  MonoBitmap bitmap = cstest::randomBitmap(c.width, c.height, 7u + static_cast<unsigned>(c.width));
  MonoBitmap expected = bitmap;
  // The low bits of the last byte of a row hold no pixel and come out as paper.
  if (c.width % 8) {
    const unsigned char keep = static_cast<unsigned char>(0xFF << (8 - c.width % 8));
    for (int y = 0; y < c.height; ++y) expected.row(y)[expected.bpl() - 1] &= keep;
  }
  const std::string path = install.workspace() + "42-outredelsejbg1.jbg";
  ASSERT_EQ(bmp_to_jbg(path, bitmap), 1);
  EXPECT_EQ(bitmap.data, expected.data) << "the encoder clears the padding of the caller's bitmap";

  const std::string plane = cstest::readAll(path);
  EXPECT_EQ(l0Of(plane), c.l0);
  MonoBitmap decoded;
  ASSERT_TRUE(cstest::decodeJbig(plane, decoded));
  EXPECT_EQ(decoded.width, c.width);
  EXPECT_EQ(decoded.height, c.height);
  EXPECT_TRUE(decoded.data == expected.data);
}

INSTANTIATE_TEST_SUITE_P(Widths, JbigRoundTrip,
                         ::testing::Values(RoundTrip{16, 60, 2}, RoundTrip{2479, 3508, 100},
                                           RoundTrip{4960, 7016, 128}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(JbigHeader, A4At600DpiHasTheFixedHeader) {
  TempInstall install;
  MonoBitmap page(4960, 7016);
  const std::string path = install.workspace() + "42-outredelsejbg1.jbg";
  ASSERT_EQ(bmp_to_jbg(path, page), 1);
  EXPECT_EQ(header(cstest::readAll(path)), bytesOf({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x13, 0x60, 0x00, 0x00,
                                                    0x1B, 0x68, 0x00, 0x00, 0x00, 0x80, 0x08, 0x00, 0x03, 0x1C}));
}

TEST(JbigHeader, StripeLinesFollowTheHeight) {
  EXPECT_EQ(stripeLines(60), 2u);
  EXPECT_EQ(stripeLines(1), 2u);
  EXPECT_EQ(stripeLines(3508), 100u);
  EXPECT_EQ(stripeLines(7016), 128u);
  EXPECT_EQ(stripeLines(14032), 128u);
}

TEST(JbigFile, ReplacesAnExistingFileAndLeavesNoTemporary) {
  TempInstall install;
  const std::string path = install.workspace() + "42-outredelsejbg1.jbg";
  cstest::writeFile(path, std::string(100000, 'x'));
  MonoBitmap page(64, 40);
  ASSERT_EQ(bmp_to_jbg(path, page), 1);
  const std::string plane = cstest::readAll(path);
  EXPECT_LT(plane.size(), 1000u);
  EXPECT_EQ(plane.substr(0, 4), bytesOf({0, 0, 1, 0}));
  EXPECT_EQ(std::system(("test $(ls -A '" + install.workspace() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(JbigFile, UnwritableDirectoryGivesZeroAndNoFile) {
  MonoBitmap page(16, 4);
  EXPECT_EQ(bmp_to_jbg("/nonexistent-dir/42-outredelsejbg1.jbg", page), 0);
}

TEST(JbigFile, WriteFailureGivesZeroAndLeavesNothing) {
  TempInstall install;
  const std::string path = install.workspace() + "42-outredelsejbg1.jbg";
  // In a child whose files may not grow past 1000 bytes, so writes fail.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    MonoBitmap noise = cstest::randomBitmap(2000, 200, 3);
    _exit(bmp_to_jbg(path, noise) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a plane file that could not be written whole reports 0";
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + install.workspace() + "')\"").c_str()), 0)
      << "neither the plane file nor its temporary is left";
}

// Coding while the bitmap is still being filled: rows are copied in only when
// the coder asks for them, so a row it read before asking for it would be
// coded as paper. The plane file is the one coded from the whole bitmap, for
// text-like content (typical lines, long runs of paper) and for noise (stripes
// of several output blocks), padding bits included; the coder asks stripe by
// stripe, not for the whole page at once.
TEST(JbigFile, CodingRowsAsTheyArriveEqualsCodingTheWholeBitmap) {
  TempInstall install;
  const int w = 1203, h = 2600;  // 74 rows per stripe, 36 stripes
  MonoBitmap text(w, h);
  for (int y = 0; y < h; ++y) {
    if (y % 60 < 12) continue;  // paper between lines of "text"
    for (std::size_t i = 0; i < text.bpl(); ++i) text.row(y)[i] = static_cast<unsigned char>((i * 37 + y) % 7 ? 0 : 0xFF);
  }
  MonoBitmap noise = cstest::randomBitmap(w, h, 11u);
  for (const MonoBitmap* content : {&text, &noise}) {
    MonoBitmap whole = *content;
    ASSERT_EQ(bmp_to_jbg(install.workspace() + "whole.jbg", whole), 1);

    MonoBitmap filling(w, h);
    int filled = 0;
    std::vector<int> asked;
    const int coded = bmp_to_jbg(install.workspace() + "filled.jbg", filling, [&](int rows) {
      asked.push_back(rows);
      for (; filled < rows; ++filled) std::memcpy(filling.row(filled), content->row(filled), filling.bpl());
      return true;
    });
    ASSERT_EQ(coded, 1);
    EXPECT_EQ(cstest::readAll(install.workspace() + "filled.jbg"), cstest::readAll(install.workspace() + "whole.jbg"));
    EXPECT_TRUE(filling.data == whole.data) << "padding bits cleared as in the whole bitmap";
    ASSERT_EQ(asked.size(), 36u);
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::min<int>(h, 74 * static_cast<int>(i + 1)));
  }
}

TEST(JbigFile, RowsThatNeverComeGiveZeroAndLeaveNothing) {
  TempInstall install;
  MonoBitmap page = cstest::randomBitmap(800, 700, 5u);
  int calls = 0;
  EXPECT_EQ(bmp_to_jbg(install.workspace() + "42-outredelsejbg1.jbg", page, [&](int rows) {
              ++calls;
              return rows < 300;
            }),
            0);
  EXPECT_EQ(calls, 15) << "asked up to the first stripe that cannot come, then no more";
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + install.workspace() + "')\"").c_str()), 0);
}

}  // namespace
