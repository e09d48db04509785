// The page header settings of a job's choices, and what StartPageHeader sends.
#include <gtest/gtest.h>

#include "page_header.h"
#include "protocol_support.h"
#include "send_job.h"
#include "transport.h"

using namespace protocol_test;

namespace {

using Settings = std::vector<std::string>;

// These five settings come out the same for every choice tried here, so a change to the fixed part
// of the header is made once, in this list.
const Settings RASTER = {"RasterObject.Compression=JBIG;", "RasterObject.Planes=000000,1P0000;",
                         "RasterObject.BitsPerPixel=1;", "Origin.Top=+50;", "Origin.Left=+50;"};

// The header of a job with these choices.
Settings headerOf(const char* copies, const char* pageSizeName, int isDuplex, int resolutionChoice, int isMediaType,
                  int isInputSlot) {
  // The four int parameters sit side by side, so the compiler accepts them in a wrong order:
  // duplex, resolution, media type, then input slot. A job without a page size passes "" rather
  // than a null pointer, since the name is assigned to a string.
  JobChoices choices;
  choices.PageSizeName = pageSizeName;
  choices.isDuplex = isDuplex;
  choices.resolutionChoice = resolutionChoice;
  choices.isMediaType = isMediaType;
  choices.isInputSlot = isInputSlot;
  return pageHeaderCommands(copies, choices);
}

// Order matters, because the tests compare whole lists: seven job settings at indices 0 to 6, the
// fixed five at 7 to 11, then width and height at 12 and 13 when the size has them.
Settings header(const Settings& head, const Settings& tail) {
  Settings all = head;
  all.insert(all.end(), RASTER.begin(), RASTER.end());
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

// Choice 2 raises only the Resolution setting; width and height stay the 3488 by 4960 that A5 also
// has at choice 0.
TEST(PageHeader, A5At1200x600) {
  EXPECT_EQ(headerOf("2", "A5", 0, 2, 0, 0),
            header({"Sides=OneSided;", "PrintMode=TRUE;", "Resolution=1200x600;", "MediaSize=na_a5_148x210mm;",
                    "MediaType=plain;", "MediaInputTrayCheck=auto;", "Copies=2;"},
                   {"RasterObject.Width=3488;", "RasterObject.Height=4960;"}));
}

TEST(PageHeader, SizesWithoutRasterDimensions) {
  // 16K by its custom name, a lower-case a4, an unknown name and none: no width or height.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Custom.595.28x841.89", "MediaSize=na_16k_195x270mm;"},
      {"a4", "MediaSize=na_a4_210x297mm;"},
      {"Executive", "MediaSize=na_a4_210x297mm;"},
      {"", "MediaSize=na_a4_210x297mm;"},
  };
  // The empty tail makes the comparison fail if a width or height is sent, so each of these
  // headers has exactly 12 settings. The match is case-sensitive: "a4" gets the A4 media only
  // through the fallback that "Executive" takes too.
  for (const auto& [name, media] : cases) {
    EXPECT_EQ(headerOf("1", name, 0, 0, 0, 0),
              header({"Sides=OneSided;", "PrintMode=TRUE;", "Resolution=600x600;", media, "MediaType=plain;",
                      "MediaInputTrayCheck=auto;", "Copies=1;"},
                     {}))
        << (*name != '\0' ? name : "(none)");
  }
}

TEST(PageHeader, EveryKnownSizeHasItsMediaAndRaster) {
  struct Size {
    const char* name;
    const char* media;
    int width, height;
  };
  const Size sizes[] = {
      {"A4", "MediaSize=na_a4_210x297mm;", 4960, 7008},     {"A5", "MediaSize=na_a5_148x210mm;", 3488, 4960},
      {"A6", "MediaSize=na_a6_105x148mm;", 2464, 3488},     {"B5", "MediaSize=na_b5_182x257mm;", 4288, 6048},
      {"B6", "MediaSize=na_b6_128x182mm;", 3008, 4288},     {"Letter", "MediaSize=na_LETTER_216x279mm;", 5088, 6592},
      {"16K", "MediaSize=na_16k_195x270mm;", 4576, 6368},   {"32K", "MediaSize=na_32k_135x195mm;", 3168, 4576},
  };
  for (const Size& size : sizes) {
    // Both resolution choices must give the same raster size, so one width and height per row is
    // enough.
    for (int resolution : {0, 2}) {
      Settings got = headerOf("1", size.name, 0, resolution, 0, 0);
      // A size missing from the raster table would give 12 settings; stopping here keeps the reads
      // at 12 and 13 inside the vector.
      ASSERT_EQ(got.size(), 14u) << size.name;
      EXPECT_EQ(got[3], size.media);
      EXPECT_EQ(got[12], "RasterObject.Width=" + std::to_string(size.width) + ";");
      EXPECT_EQ(got[13], "RasterObject.Height=" + std::to_string(size.height) + ";");
    }
  }
}

TEST(PageHeader, SidesTypesAndTrays) {
  // 7 stands for an out-of-range choice: it falls to long edge, not back to one-sided.
  const std::vector<std::pair<int, const char*>> sides = {
      {0, "Sides=OneSided;"}, {1, "Sides=TwoSidedShortEdge;"}, {2, "Sides=TwoSidedLongEdge;"}, {7, "Sides=TwoSidedLongEdge;"}};
  for (const auto& [duplex, text] : sides) EXPECT_EQ(headerOf("1", "A4", duplex, 0, 0, 0)[0], text);

  const std::vector<const char*> types = {"MediaType=plain;", "MediaType=thick;", "MediaType=envelopes;",
                                          "MediaType=recycled;", "MediaType=cover;", "MediaType=plain;"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(headerOf("1", "A4", 0, 0, i, 0)[4], types[i]) << i;
  // Values outside the table, 5 above and -1 here, fall back to plain.
  EXPECT_EQ(headerOf("1", "A4", 0, 0, -1, 0)[4], "MediaType=plain;");

  const std::vector<const char*> trays = {"MediaInputTrayCheck=auto;", "MediaInputTrayCheck=manual;",
                                          "MediaInputTrayCheck=cassette;", "MediaInputTrayCheck=TRAY2;",
                                          "MediaInputTrayCheck=TRAY3;", "MediaInputTrayCheck=auto;"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(headerOf("1", "A4", 0, 0, 0, i)[5], trays[i]) << i;
}

TEST(PageHeader, CopiesCarryOnlyANumber) {
  // A semicolon ends a command, so passing the second text through unchanged would put an extra
  // Event=EndOfJob; on the wire. Only the leading number is kept, and text without one counts as a
  // single copy.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"12", "Copies=12;"}, {"3;Event=EndOfJob;", "Copies=3;"}, {"x", "Copies=1;"}, {"", "Copies=1;"}};
  for (const auto& [copies, setting] : cases) EXPECT_EQ(headerOf(copies, "A4", 0, 0, 0, 0)[6], setting);
}

TEST(PageHeader, StartPageHeaderSendsEverySettingWithItsStatusLine) {
  ScratchDir dir;
  SendJob job = jobIn(dir, "77", "q");
  job.device_type = 1;
  job.choices.PageSizeName = "A4";
  job.choices.isMediaType = 2;  // "THIN"
  CupsLink link(job);
  // Descriptor 1 carries the printer data and descriptor 2 the status lines, so both are captured
  // before the header is sent.
  CapturedFd out(1);
  CapturedFd err(2);
  StartPageHeader(link, "1", job.choices);
  Settings expected = header({"Sides=OneSided;", "PrintMode=TRUE;", "Resolution=600x600;", "MediaSize=na_a4_210x297mm;",
                              "MediaType=envelopes;", "MediaInputTrayCheck=auto;", "Copies=1;"},
                             {"RasterObject.Width=4960;", "RasterObject.Height=7008;"});
  std::string wire;
  for (const std::string& s : expected) wire += s;
  // Exact equality also rules out separators or line breaks between the settings: each one ends at
  // its own semicolon.
  EXPECT_EQ(out.text(), wire);
  const std::string log = err.text();
  EXPECT_NE(log.find("DEBUG:[VORN-KR730DN][sendstage]RasterObject.Width status= "), std::string::npos);
  EXPECT_NE(log.find("DEBUG:[VORN-KR730DN][sendstage] message = MediaType=envelopes;\n"), std::string::npos);
  // Two lines for each of the 14 settings, one with the message and one with its status: 14 x 2 =
  // 28.
  EXPECT_EQ(lines(log).size(), 28u);
}

}  // namespace
