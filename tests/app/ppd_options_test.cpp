// A job's IPP options as the PPD choices the stages read, and the driver's
// printer matching by IEEE-1284 device id.
#include <gtest/gtest.h>

#include <cups/ppd.h>

// The PPD interface is the one the stages read; CUPS marks it deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <string>

#include "kr730dn_driver.h"
#include "kr730dn_tables.h"
#include "ppd_options.h"

#ifndef VORN_PPD
#error "VORN_PPD must name the driver's PPD"
#endif

namespace {

// Every value here has a row in the driver's tables, so a test can change one field and know that
// the others still translate.
JobSettings a4Simplex() {
  JobSettings s;
  s.mediaSize = "iso_a4_210x297mm";
  s.mediaSource = "auto";
  s.mediaType = "stationery";
  s.sides = "one-sided";
  s.dpi = 600;
  return s;
}

}  // namespace

TEST(PpdOptions, PlainJob) {
  // Comparing the whole string also fixes the order of the options and shows that a job without
  // vendor settings gets no vendor options.
  EXPECT_EQ(ppdOptionsText(a4Simplex()),
            "PageSize=A4 Resolution=600dpi Duplex=None InputSlot=AUTO MediaType=PLAIN");
}

TEST(PpdOptions, EachSettingAsItsChoice) {
  struct Case {
    // Lambdas without captures convert to plain function pointers, which keeps the case table a
    // simple array.
    void (*change)(JobSettings&);
    const char* expected;
  };
  const Case cases[] = {
      {[](JobSettings& s) { s.mediaSize = "na_letter_8.5x11in"; }, "PageSize=Letter"},
      {[](JobSettings& s) { s.mediaSize = "om_16k_195x270mm"; }, "PageSize=16K"},
      {[](JobSettings& s) { s.mediaSize = "jis_b5_182x257mm"; }, "PageSize=B5"},
      {[](JobSettings& s) { s.dpi = 300; }, "Resolution=300dpi"},
      {[](JobSettings& s) { s.dpi = 200; }, "Resolution=200dpi"},
      {[](JobSettings& s) { s.sides = "two-sided-long-edge"; }, "Duplex=DuplexNoTumble"},
      {[](JobSettings& s) { s.sides = "two-sided-short-edge"; }, "Duplex=DuplexTumble"},
      {[](JobSettings& s) { s.mediaSource = "by-pass-tray"; }, "InputSlot=MPTRAY"},
      {[](JobSettings& s) { s.mediaSource = "tray-3"; }, "InputSlot=TRAY3"},
      {[](JobSettings& s) { s.mediaType = "cardstock"; }, "MediaType=COVER"},
      {[](JobSettings& s) { s.mediaType = "stationery-heavyweight"; }, "MediaType=THICK"},
      {[](JobSettings& s) { s.vendor = {{"vorn-watermark", "watermark"}}; }, "WatermarkOptions=Watermark"},
      {[](JobSettings& s) { s.vendor = {{"vorn-image-darkness", "level-16"}}; }, "ImageDarkness=darkness16"},
      {[](JobSettings& s) { s.vendor = {{"vorn-toner-density", "screen-off"}}; }, "GammaDarkness=darkness0"},
      {[](JobSettings& s) { s.vendor = {{"vorn-toner-saving", "on"}}; }, "ARCMode=Green"},
      {[](JobSettings& s) { s.vendor = {{"vorn-fingerprint-release", "on"}}; }, "SupportFingerOptions=Finger"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so one change cannot carry over into the next.
    JobSettings s = a4Simplex();
    c.change(s);
    EXPECT_NE(ppdOptionsText(s).find(c.expected), std::string::npos) << c.expected << " in " << ppdOptionsText(s);
  }
}

// A setting without a table row is left out of the text altogether and not passed on as it came.
// Here A3 and 1200 dpi drop PageSize and Resolution, one vendor entry fails on its value and the
// other on its name.
TEST(PpdOptions, AValueOutsideTheTablesLeavesThePpdDefault) {
  JobSettings s = a4Simplex();
  s.mediaSize = "iso_a3_297x420mm";
  s.dpi = 1200;
  s.vendor = {{"vorn-watermark", "sometimes"}, {"unknown-option", "x"}};
  EXPECT_EQ(ppdOptionsText(s), "Duplex=None InputSlot=AUTO MediaType=PLAIN");
  // Unlike the text, these two functions must always name a choice, so they fall back to A4 and
  // 600dpi for the same unknown settings.
  EXPECT_EQ(ppdPageSize(s), "A4");
  EXPECT_EQ(ppdResolution(s), "600dpi");
}

// Every choice the tables name is a choice of the driver's PPD.
TEST(PpdOptions, EveryChoiceIsOneOfThePpd) {
  ppd_file_t* ppd = ppdOpenFile(VORN_PPD);
  ASSERT_NE(ppd, nullptr);
  // An ASSERT inside the lambda returns from the lambda only, so an option missing from the PPD is
  // reported and the loops go on with the next row.
  auto expectChoice = [&](const char* option, const char* choice) {
    ppd_option_t* o = ppdFindOption(ppd, option);
    ASSERT_NE(o, nullptr) << option;
    EXPECT_NE(ppdFindChoice(o, choice), nullptr) << option << "=" << choice;
  };
  for (const IppToPpd& row : kMediaSizes) expectChoice("PageSize", row.ppd);
  for (const IppToPpd& row : kSources) expectChoice("InputSlot", row.ppd);
  for (const IppToPpd& row : kMediaTypes) expectChoice("MediaType", row.ppd);
  for (const IppToPpd& row : kSides) expectChoice("Duplex", row.ppd);
  for (const ResolutionRow& row : kResolutions) expectChoice("Resolution", row.ppd);
  // A vendor row carries its own PPD option name and a counted list of values, so it needs the
  // inner loop.
  for (const VendorOption& option : kVendorOptions) {
    for (std::size_t i = 0; i < option.count; ++i) expectChoice(option.ppdOption, option.values[i].ppd);
  }
  ppdClose(ppd);
}

// The paper sizes are those of the PPD, to the millimetre.
TEST(PpdOptions, PaperSizesMatchThePpd) {
  ppd_file_t* ppd = ppdOpenFile(VORN_PPD);
  ASSERT_NE(ppd, nullptr);
  for (const IppToPpd& row : kMediaSizes) {
    pwg_media_t* pwg = pwgMediaForPWG(row.ipp);
    ppd_size_t* size = ppdPageSize(ppd, row.ppd);
    ASSERT_NE(pwg, nullptr) << row.ipp;
    ASSERT_NE(size, nullptr) << row.ppd;
    // PWG sizes are in hundredths of a millimetre and PPD sizes in points of 1/72 inch. For A4,
    // 21000 / 100 = 210 mm is compared with 595 x 25.4 / 72 = 209.9 mm; the tolerance of 1 mm
    // absorbs such rounding to whole points.
    EXPECT_NEAR(pwg->width / 100.0, size->width * 25.4 / 72.0, 1.0) << row.ppd;
    EXPECT_NEAR(pwg->length / 100.0, size->length * 25.4 / 72.0, 1.0) << row.ppd;
  }
  ppdClose(ppd);
}

TEST(DriverMatch, DeviceIds) {
  struct Case {
    const char* id;
    bool matches;
  };
  // Manufacturer and model must both match. The long key names and another letter case are
  // accepted, but a model that is only the beginning of the right one, KR730 for KR730DN, is not.
  const Case cases[] = {
      {kDeviceId, true},
      {"MANUFACTURER:VORN;MODEL:kr730dn;", true},
      {"MFG:Vorn;MDL:KR730;", false},
      {"MFG:Other;MDL:KR730DN;", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceIdMatches(c.id), c.matches) << c.id;
  // A null id counts as no match, like the empty one.
  EXPECT_EQ(deviceIdMatches(nullptr), false);
  // The result is the driver's name for a matching printer and null for a foreign one.
  EXPECT_STREQ(kr730dnAutoAdd("x", "usb://Vorn/KR730DN", kDeviceId, nullptr), kDriverName);
  EXPECT_EQ(kr730dnAutoAdd("x", "usb://Other/Printer", "MFG:Other;MDL:X;", nullptr), nullptr);
}
