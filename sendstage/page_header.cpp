// The page header: the settings sent before the raster of every page.
#include "page_header.h"

#include <cstdlib>
#include <cstring>

#include "cups_log.h"

namespace {

struct PaperSize {
  const char* name;
  const char* mediaSize;
  int width;   // dots at 600 dpi, a multiple of 32; 0: no raster size is sent
  int height;
};

constexpr const char* DEFAULT_MEDIA_SIZE = "MediaSize=na_a4_210x297mm;";

// Page size names as the PPD marks them, compared exactly.
const PaperSize PAPER_SIZES[] = {
    {"A4", "MediaSize=na_a4_210x297mm;", 4960, 7008},
    {"A5", "MediaSize=na_a5_148x210mm;", 3488, 4960},
    {"A6", "MediaSize=na_a6_105x148mm;", 2464, 3488},
    {"B5", "MediaSize=na_b5_182x257mm;", 4288, 6048},
    {"B6", "MediaSize=na_b6_128x182mm;", 3008, 4288},
    {"16K", "MediaSize=na_16k_195x270mm;", 4576, 6368},
    {"Custom.595.28x841.89", "MediaSize=na_16k_195x270mm;", 0, 0},
    {"32K", "MediaSize=na_32k_135x195mm;", 3168, 4576},
    {"Letter", "MediaSize=na_LETTER_216x279mm;", 5088, 6592},
};

// Indexed by isMediaType.
const char* const MEDIA_TYPES[] = {
    "MediaType=plain;", "MediaType=thick;", "MediaType=envelopes;", "MediaType=recycled;", "MediaType=cover;",
};

// Indexed by isInputSlot.
const char* const INPUT_TRAYS[] = {
    "MediaInputTrayCheck=auto;",     "MediaInputTrayCheck=manual;", "MediaInputTrayCheck=cassette;",
    "MediaInputTrayCheck=TRAY2;", "MediaInputTrayCheck=TRAY3;",
};

const char* const RASTER_SETTINGS[] = {
    "RasterObject.Compression=JBIG;", "RasterObject.Planes=000000,1P0000;", "RasterObject.BitsPerPixel=1;",
    "Origin.Top=+50;",                "Origin.Left=+50;",
};

template <std::size_t N>
const char* pick(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : table[0];
}

const PaperSize* findPaper(const std::string& name) {
  for (const PaperSize& paper : PAPER_SIZES)
    if (name == paper.name) return &paper;
  return nullptr;
}

const char* sidesSetting(int duplex) {
  if (duplex == 0) return "Sides=OneSided;";
  if (duplex == 1) return "Sides=TwoSidedShortEdge;";
  return "Sides=TwoSidedLongEdge;";
}

// The copies text comes from the document's own statements: only a decimal
// number may go into the command stream, never a ";" that would end the setting.
std::string copiesSetting(const char* copies) {
  std::string text = copies != nullptr ? copies : "";
  bool digitsOnly = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digitsOnly) {
    long value = std::atol(text.c_str());
    text = std::to_string(value > 0 && value < 1000000000 ? value : 1);
  }
  return "Copies=" + text + ";";
}

// "Key=value;" gives "Key": the name of a setting in the log.
std::string settingName(const std::string& setting) { return setting.substr(0, setting.find('=')); }

}  // namespace

std::vector<std::string> pageHeaderCommands(const char* copies, const JobChoices& choices) {
  const PaperSize* paper = findPaper(choices.PageSizeName);
  std::vector<std::string> header{
      sidesSetting(choices.isDuplex),
      "PrintMode=TRUE;",
      choices.resolutionChoice == 2 ? "Resolution=1200x600;" : "Resolution=600x600;",
      paper != nullptr ? paper->mediaSize : DEFAULT_MEDIA_SIZE,
      pick(MEDIA_TYPES, choices.isMediaType),
      pick(INPUT_TRAYS, choices.isInputSlot),
      copiesSetting(copies),
  };
  header.insert(header.end(), std::begin(RASTER_SETTINGS), std::end(RASTER_SETTINGS));
  if (paper != nullptr && paper->width > 0) {
    header.push_back("RasterObject.Width=" + std::to_string(paper->width) + ";");
    header.push_back("RasterObject.Height=" + std::to_string(paper->height) + ";");
  }
  return header;
}

void StartPageHeader(PrinterLink& link, const char* copies, const JobChoices& choices) {
  for (const std::string& setting : pageHeaderCommands(copies, choices)) {
    const int status = link.printf_msg(setting.c_str());
    link.debug("%s status= %d\n", escapeControl(settingName(setting)).c_str(), status);
  }
}
