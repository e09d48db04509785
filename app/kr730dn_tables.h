// What the KR730DN offers, as IPP values and as the choices of the driver's
// PPD that the stages read. One row per choice: the driver data is built from
// these tables and a job's IPP options are turned into PPD choices with them.
#pragma once

#include <cstddef>
#include <string>

struct IppToPpd {
  const char* ipp;  // IPP keyword (PWG media name, source, type, sides, vendor value)
  const char* ppd;  // PPD choice
};

// Paper sizes: PWG self-describing names and PageSize choices.
inline constexpr IppToPpd kMediaSizes[] = {
    {"iso_a4_210x297mm", "A4"},   {"jis_b5_182x257mm", "B5"},  {"om_16k_195x270mm", "16K"},
    {"iso_a5_148x210mm", "A5"},   {"iso_a6_105x148mm", "A6"},  {"jis_b6_128x182mm", "B6"},
    {"om_32k_135x195mm", "32K"},  {"na_letter_8.5x11in", "Letter"},
};
// Input slots: media-source keywords and InputSlot choices.
inline constexpr IppToPpd kSources[] = {
    {"auto", "AUTO"}, {"by-pass-tray", "MPTRAY"}, {"tray-1", "TRAY1"}, {"tray-2", "TRAY2"}, {"tray-3", "TRAY3"},
};
// Media types: media-type keywords and MediaType choices.
inline constexpr IppToPpd kMediaTypes[] = {
    {"stationery", "PLAIN"},          {"stationery-heavyweight", "THICK"}, {"stationery-lightweight", "THIN"},
    {"stationery-recycled", "RECYCLED"}, {"cardstock", "COVER"},
};
// Two-sided printing: sides keywords and Duplex choices.
inline constexpr IppToPpd kSides[] = {
    {"one-sided", "None"}, {"two-sided-long-edge", "DuplexNoTumble"}, {"two-sided-short-edge", "DuplexTumble"},
};
// Resolutions in dots per inch, and Resolution choices.
struct ResolutionRow {
  int dpi;
  const char* ppd;
};
inline constexpr ResolutionRow kResolutions[] = {{200, "200dpi"}, {300, "300dpi"}, {600, "600dpi"}};
inline constexpr int kDefaultDpi = 600;

// The vendor options: an IPP attribute of keywords whose values stand for the
// choices of one PPD option. The first value is the default.
struct VendorOption {
  const char* attribute;  // IPP name; "-supported" and "-default" are added
  const char* ppdOption;
  const IppToPpd* values;
  std::size_t count;
};
inline constexpr IppToPpd kWatermarkValues[] = {{"none", "None"}, {"watermark", "Watermark"}};
inline constexpr IppToPpd kTonerSavingValues[] = {{"off", "CMBW"}, {"on", "Green"}};
inline constexpr IppToPpd kFingerprintValues[] = {{"off", "None"}, {"on", "Finger"}};
inline constexpr IppToPpd kTonerDensityValues[] = {
    {"normal", "darkness3"}, {"screen-off", "darkness0"}, {"lightest", "darkness1"},
    {"light", "darkness2"},  {"dark", "darkness4"},       {"darkest", "darkness5"},
};
inline constexpr IppToPpd kImageDarknessValues[] = {
    {"level-8", "darkness8"},   {"level-1", "darkness1"},   {"level-2", "darkness2"},   {"level-3", "darkness3"},
    {"level-4", "darkness4"},   {"level-5", "darkness5"},   {"level-6", "darkness6"},   {"level-7", "darkness7"},
    {"level-9", "darkness9"},   {"level-10", "darkness10"}, {"level-11", "darkness11"}, {"level-12", "darkness12"},
    {"level-13", "darkness13"}, {"level-14", "darkness14"}, {"level-15", "darkness15"}, {"level-16", "darkness16"},
};
template <std::size_t N>
constexpr std::size_t countOf(const IppToPpd (&)[N]) {
  return N;
}
inline constexpr VendorOption kVendorOptions[] = {
    {"vorn-watermark", "WatermarkOptions", kWatermarkValues, countOf(kWatermarkValues)},
    {"vorn-image-darkness", "ImageDarkness", kImageDarknessValues, countOf(kImageDarknessValues)},
    {"vorn-toner-density", "GammaDarkness", kTonerDensityValues, countOf(kTonerDensityValues)},
    {"vorn-toner-saving", "ARCMode", kTonerSavingValues, countOf(kTonerSavingValues)},
    {"vorn-fingerprint-release", "SupportFingerOptions", kFingerprintValues, countOf(kFingerprintValues)},
};

// The PPD choice of an IPP value in a table; nullptr when the table has none.
template <std::size_t N>
const char* ppdChoiceOf(const IppToPpd (&table)[N], const std::string& ipp) {
  for (const IppToPpd& row : table) {
    if (ipp == row.ipp) return row.ppd;
  }
  return nullptr;
}
