/*
 * Checks the simulator's page images by sending generated bitmaps through JBIG and PBM and
 * comparing the rows byte for byte. Damaged input must be refused, in most cases with a given
 * message. The last test fixes how a received row is mirrored for the printed sheet.
 */
#include "page_image.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace printersim {
namespace {

Bitmap pattern(unsigned long width, unsigned long height) {
  Bitmap image;
  image.width = width;
  image.height = height;
  image.rows.assign(image.bytesPerRow() * height, 0);
  for (unsigned long y = 0; y < height; ++y) {
    for (unsigned long x = 0; x < width; ++x) {
      // Pixels are packed with the leftmost in the highest bit: x = 10 is bit 0x20 of the row's
      // second byte. The diagonal x == y makes a shifted or mirrored image differ.
      if ((x * x + 3 * y) % 7 < 3 || x == y) image.rows[y * image.bytesPerRow() + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return image;
}

TEST(PageImage, JbigRoundTripIsExact) {
  // 2479 and 333 are not multiples of 8, so their rows end in a partly used byte.
  for (const auto& [width, height] : std::vector<std::pair<unsigned long, unsigned long>>{
           {8, 1}, {2479, 60}, {333, 129}, {4960, 40}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Bitmap page = pattern(width, height);
    const std::string bie = encodeJbig(page);
    Bitmap decoded;
    // Starts at a wrong value, so the check for 0 shows that decodeJbig() sets it.
    std::size_t trailing = 99;
    std::string error;
    ASSERT_TRUE(decodeJbig(bie, decoded, trailing, error)) << error;
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.rows, page.rows);
    EXPECT_EQ(trailing, 0u);
  }
}

TEST(PageImage, DecodingReportsBadData) {
  const std::string bie = encodeJbig(pattern(64, 64));
  Bitmap decoded;
  std::size_t trailing = 0;
  std::string error;
  EXPECT_FALSE(decodeJbig("", decoded, trailing, error));
  EXPECT_EQ(error, "no data");
  EXPECT_FALSE(decodeJbig(bie.substr(0, bie.size() / 2), decoded, trailing, error));
  EXPECT_EQ(error, "image incomplete after " + std::to_string(bie.size() / 2) + " bytes");
  std::string wide = bie;
  // Byte 4 is the highest byte of the big-endian width: 64 becomes 0x7f000040, which is
  // 2130706496.
  wide[4] = '\x7f';  // a width far beyond any page
  EXPECT_FALSE(decodeJbig(wide, decoded, trailing, error));
  EXPECT_EQ(error, "image of 2130706496x64 is too large");
  ASSERT_TRUE(decodeJbig(bie + "xyz", decoded, trailing, error));
  EXPECT_EQ(trailing, 3u);
}

TEST(PageImage, PbmRoundTripAndPngSignature) {
  TempDir dir;
  const Bitmap page = pattern(13, 5);
  ASSERT_TRUE(writePbm(dir.file("p.pbm"), page));
  EXPECT_EQ(readTextFile(dir.file("p.pbm")).substr(0, 8), "P4\n13 5\n");
  Bitmap back;
  std::string error;
  ASSERT_TRUE(readPbm(dir.file("p.pbm"), back, error)) << error;
  EXPECT_EQ(back.width, 13u);
  EXPECT_EQ(back.height, 5u);
  EXPECT_EQ(back.rows, page.rows);
  ASSERT_TRUE(writePng(dir.file("p.png"), page));
  EXPECT_EQ(readTextFile(dir.file("p.png")).substr(1, 3), "PNG");

  // 13 pixels take 2 bytes a row, so 5 rows need 10 bytes; only 2 follow the header. The comment
  // line is legal in a PBM header.
  ASSERT_TRUE(writeTextFile(dir.file("short.pbm"), "P4\n# comment\n13 5\n\x01\x02"));
  EXPECT_FALSE(readPbm(dir.file("short.pbm"), back, error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  ASSERT_TRUE(writeTextFile(dir.file("plain.pbm"), "P1\n1 1\n1\n"));
  EXPECT_FALSE(readPbm(dir.file("plain.pbm"), back, error));
}

TEST(PageImage, SheetReversesEachReceivedRowWithinItsWidth) {
  Bitmap received;
  received.width = 10;
  received.height = 2;
  // In a row 10 wide, pixel x moves to 9 - x. Pixel 0 (0x80 in byte 0) becomes pixel 9 (0x40 in
  // byte 1) and the other way round; the unused 6 bits stay clear and the rows keep their order.
  received.rows = {0x80, 0x00,   // row 0: received pixel 0
                   0x00, 0x40};  // row 1: received pixel 9
  const Bitmap sheet = asPrinted(received);
  EXPECT_EQ(sheet.rows, (std::vector<unsigned char>{0x00, 0x40, 0x80, 0x00}));
  EXPECT_EQ(asPrinted(sheet).rows, received.rows);
}

}  // namespace
}  // namespace printersim
