/*
 * Turns the option text of the job, the queue's PPD and DEVICE_URI into the few values that steer
 * rendering. readJobOptions opens the PPD, marks it, and only then asks for marked choices, which
 * the two name mappers turn into numbers. Without a PPD every lookup gives null and the defaults
 * of JobChoices stand. pagesTurnedByOptions works from the option text alone, so it needs no PPD.
 */
#include "job_options.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cups_log.h"
#include "ripstage_tags.h"

// The PPD interface is the one CUPS filters still use for the queue's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

struct ResolutionName {
  const char* choice;
  int resolutionChoice;
};
// "1200dpi" shares index 2 with "600dpi", so both render from a base of 600 dpi. Names are
// compared exactly, case included.
constexpr ResolutionName RESOLUTIONS[] = {
    {"600dpi", 2}, {"1200dpi", 2}, {"300dpi", 3}, {"200dpi", 4}, {"1200*600dpi", 5},
};

// Choices that change nothing in the page files, logged for the record.
struct LoggedOption {
  const char* option;
  const char* label;
};
constexpr LoggedOption LOGGED_OPTIONS[] = {
    {"ARCMode", "ColorMode"}, {"Duplex", "Duplex"}, {"InputSlot", "InputSlot"}, {"WatermarkOptions", "waterMark"},
};

using Ppd = std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)>;

// An unset PPD variable and a file that cannot be opened both give an empty pointer, for which
// ppdClose is not called.
Ppd openPpd() {
  const char* name = std::getenv("PPD");
  return Ppd(name != nullptr ? ppdOpenFile(name) : nullptr, ppdClose);
}

// The returned text belongs to the PPD and dies with it, so a caller copies what it wants to keep.
const char* markedChoice(ppd_file_t* ppd, const char* option) {
  if (ppd == nullptr) return nullptr;
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, option);
  return choice != nullptr ? choice->choice : nullptr;
}

// Defaults are marked first, since marking them after the job's options would undo the user's
// choices. The parsed array is freed even when there is no PPD to mark.
void markJobOptions(ppd_file_t* ppd, const char* optionsText) {
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(optionsText, 0, &options);
  if (count > 0) logLine("%snum_options=%d;\n", RIP_DEBUG_TAG, count);
  if (ppd != nullptr) {
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, count, options);
  }
  cupsFreeOptions(count, options);
}

}  // namespace

int resolutionChoiceOf(const char* choice, int current) {
  if (choice == nullptr) return current;
  for (const ResolutionName& entry : RESOLUTIONS) {
    if (std::strcmp(choice, entry.choice) == 0) return entry.resolutionChoice;
  }
  return current;
}

int shrinkModeOf(const char* choice, int current) {
  if (choice == nullptr) return current;
  for (int mode = 1; mode <= 14; ++mode) {
    // The whole name must match, so "shrink14" is not taken for mode 1, while "shrink15" or
    // "shrink02" falls through to the default.
    if (std::string(choice) == "shrink" + std::to_string(mode)) return mode;
  }
  logLine("%sunknown ShrinkMode set default 1\n", RIP_DEBUG_TAG);
  return 1;
}

bool pagesTurnedByOptions(const char* optionsText) {
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(optionsText != nullptr ? optionsText : "", 0, &options);
  bool turned = false;
  // A "landscape" option decides alone: with "landscape=no orientation-requested=4" the result is
  // false. The values point into the parsed array, so they are evaluated before it is freed.
  if (const char* landscape = cupsGetOption("landscape", count, options)) {
    turned = strcasecmp(landscape, "no") != 0 && strcasecmp(landscape, "off") != 0 &&
             strcasecmp(landscape, "false") != 0;
  } else if (const char* orientation = cupsGetOption("orientation-requested", count, options)) {
    int requested = std::atoi(orientation);
    turned = requested == 4 || requested == 5;
  }
  cupsFreeOptions(count, options);
  return turned;
}

JobChoices readJobOptions(const char* optionsText) {
  Ppd ppd = openPpd();
  markJobOptions(ppd.get(), optionsText != nullptr ? optionsText : "");
  JobChoices choices;
  choices.pagesTurnedByFilter = pagesTurnedByOptions(optionsText);
  // With a null name ppdPageSize gives the marked size, which is why the marking has to come
  // first.
  ppd_size_t* size = ppd ? ppdPageSize(ppd.get(), nullptr) : nullptr;
  choices.paperSize = size != nullptr ? size->name : "";
  choices.resolutionChoice = resolutionChoiceOf(markedChoice(ppd.get(), "Resolution"), choices.resolutionChoice);
  choices.shrinkMode = shrinkModeOf(markedChoice(ppd.get(), "ShrinkMode"), choices.shrinkMode);
  for (const LoggedOption& entry : LOGGED_OPTIONS) {
    const char* choice = markedChoice(ppd.get(), entry.option);
    logLine("%s%s =%s\n", RIP_DEBUG_TAG, entry.label, choice != nullptr ? escapeControl(choice).c_str() : "NULL");
  }
  return choices;
}

bool takeDeviceUri(int& device_type) {
  const char* uri = std::getenv("DEVICE_URI");
  std::string scheme = unsupportedDeviceScheme(uri);
  if (!scheme.empty()) {
    logLine("%sthe device URI scheme \"%s\" is neither usb nor socket, the driver cannot drive it: the job ends\n",
            RIP_DEBUG_TAG, scheme.c_str());
    return false;
  }
  // Reached only for a supported scheme; on the false return above, device_type keeps the caller's
  // value.
  device_type = deviceTypeOf(uri);
  if (device_type == 1) logLine("%sdevice_type = 1,usb job start\n", RIP_DEBUG_TAG);
  if (device_type == 2) logLine("%sdevice_type = 2,net job start\n", RIP_DEBUG_TAG);
  return true;
}
