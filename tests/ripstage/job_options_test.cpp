// The job's choices: connection kind, Resolution and ShrinkMode names, and
// the marked choices of a real PPD file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "job_options.h"
#include "page_geometry.h"
#include "ripstage_test_support.h"

namespace {

TEST(JobOptions, DeviceTypeOfUri) {
  EXPECT_EQ(deviceTypeOf("usb://Vorn/KR730DN?serial=1"), 1);
  EXPECT_EQ(deviceTypeOf("socket://192.0.2.1:9100"), 2);
  EXPECT_EQ(deviceTypeOf("ipp://printer/queue"), 0);
  // A null URI is allowed and counts as neither USB nor socket.
  EXPECT_EQ(deviceTypeOf(nullptr), 0);
}

TEST(JobOptions, ResolutionAndShrinkModeNames) {
  // The second argument is the fallback. No name maps to 9, so a result of 9 would show that a
  // known name was missed.
  EXPECT_EQ(resolutionChoiceOf("600dpi", 9), 2);
  EXPECT_EQ(resolutionChoiceOf("1200dpi", 9), 2);  // rendered at 600 dpi like "600dpi"
  EXPECT_EQ(resolutionChoiceOf("300dpi", 9), 3);
  EXPECT_EQ(resolutionChoiceOf("200dpi", 9), 4);
  EXPECT_EQ(resolutionChoiceOf("1200*600dpi", 9), 5);
  EXPECT_EQ(resolutionChoiceOf("2400dpi", 2), 2);
  EXPECT_EQ(resolutionChoiceOf(nullptr, 3), 3);
  EXPECT_EQ(shrinkModeOf("shrink1", 5), 1);
  EXPECT_EQ(shrinkModeOf("shrink14", 5), 14);
  // A mode beyond 14 or with a leading zero gives 1, not the fallback of 5; the fallback is used
  // when there is no name at all.
  EXPECT_EQ(shrinkModeOf("shrink15", 5), 1);
  EXPECT_EQ(shrinkModeOf("shrink02", 5), 1);
  EXPECT_EQ(shrinkModeOf(nullptr, 5), 5);
}

TEST(JobOptions, MarkedChoicesOfThePpd) {
  TempDir dir;
  writeFile(dir / "t.ppd",
            "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
            "*LanguageEncoding: ISOLatin1\n*ModelName: \"Test\"\n*NickName: \"Test\"\n"
            "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n*PageSize A4/A4: \"\"\n"
            "*PageSize B5/B5: \"\"\n*CloseUI: *PageSize\n"
            "*OpenUI *Resolution/Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi/600: \"\"\n"
            "*Resolution 1200dpi/1200: \"\"\n*Resolution 300dpi/300: \"\"\n*CloseUI: *Resolution\n"
            "*OpenUI *ShrinkMode/Shrink: PickOne\n*DefaultShrinkMode: shrink1\n*ShrinkMode shrink1/1: \"\"\n"
            "*ShrinkMode shrink2/2: \"\"\n*ShrinkMode odd/odd: \"\"\n*CloseUI: *ShrinkMode\n");
  // CUPS passes a filter its PPD file through this variable, and readJobOptions() finds the file
  // the same way.
  setenv("PPD", (dir / "t.ppd").c_str(), 1);
  struct Case {
    const char* options;
    const char* paper;
    int resolutionChoice, shrinkMode;
    unsigned dpi;
  };
  // The empty option string yields the defaults marked in the PPD. In the second case shrink2
  // brings 300 dpi down to 270. In the third, "odd" is a valid choice of the PPD but no known
  // shrink mode, so it becomes 1, and ARCMode, which the PPD lacks, changes nothing.
  const Case cases[] = {
      {"", "A4", 2, 1, 600},
      {"PageSize=B5 Resolution=300dpi ShrinkMode=shrink2", "B5", 3, 2, 270},
      {"Resolution=1200dpi ShrinkMode=odd ARCMode=x", "A4", 2, 1, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    JobChoices choices = readJobOptions(c.options);
    EXPECT_EQ(choices.paperSize, c.paper);
    EXPECT_EQ(choices.resolutionChoice, c.resolutionChoice);
    EXPECT_EQ(choices.shrinkMode, c.shrinkMode);
    EXPECT_EQ(scaledDpi(choices.resolutionChoice, choices.shrinkMode), c.dpi);
  }
  // Without a PPD the option string has no effect: Resolution=300dpi would give 3, yet the result
  // is the default of 2.
  unsetenv("PPD");
  JobChoices choices = readJobOptions("Resolution=300dpi");
  EXPECT_EQ(choices.paperSize, "");  // no PPD: the geometry falls back to A4
  EXPECT_EQ(choices.resolutionChoice, 2);
  EXPECT_EQ(choices.shrinkMode, 1);
}

// The options under which pstops and pdftopdf turn every page onto the paper themselves.
TEST(JobOptions, PagesTurnedByTheFilterBefore) {
  struct Case {
    const char* options;
    bool turned;
  };
  // In IPP, 3 is portrait, 4 and 5 are the two landscape directions and 6 is reverse portrait, so
  // only the quarter turns count. An explicit landscape=false wins over orientation-requested=4.
  const Case cases[] = {
      {"", false},
      {"landscape", true},
      {"landscape=yes", true},
      {"landscape=no", false},
      {"landscape=false orientation-requested=4", false},
      {"orientation-requested=3", false},
      {"orientation-requested=4", true},
      {"orientation-requested=5", true},
      {"orientation-requested=6", false},
      {"Resolution=600dpi number-up=2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pagesTurnedByOptions(c.options), c.turned) << c.options;
}

}  // namespace
