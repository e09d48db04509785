/*
 * Turns the job's print options into the small indexes and texts that the later steps work with.
 * The PPD named by the environment is opened, its defaults are marked and the job's options are
 * marked over them. The marked page size, media type, resolution, tray and duplex mode are then
 * read back, the last four through fixed keyword tables, and stored in the job. When no PPD can be
 * opened, the job's fields stay as they were.
 */
#include "job_options.h"

// The PPD interface is the one CUPS offers filters; it is marked deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cups_log.h"
#include "debug_line.h"
#include "send_job.h"

namespace {

constexpr ChoiceIndex MEDIA_TYPES[] = {
    {"PLAIN", 0}, {"THICK", 1}, {"THIN", 2}, {"RECYCLED", 3}, {"COVER", 4},
};
// Index 2 makes the page header ask for 1200x600; a resolution not listed here gets 0 and goes out
// as 600x600.
constexpr ChoiceIndex RESOLUTIONS[] = {
    {"1200*600dpi", 2},
};
constexpr ChoiceIndex INPUT_SLOTS[] = {
    {"AUTO", 0}, {"MPTRAY", 1}, {"TRAY1", 2}, {"TRAY2", 3}, {"TRAY3", 4},
};
// The page header sends 1 as short edge and 2 as long edge. A choice not listed, or none marked,
// gives 0, which is one-sided.
constexpr ChoiceIndex DUPLEX_MODES[] = {
    {"DuplexTumble", 1},
    {"DuplexNoTumble", 2},
};

// Options only written to the log; they change nothing in sendstage.
constexpr const char* LOGGED_ONLY_OPTIONS[] = {"ARCMode", "WatermarkOptions", "SupportFingerOptions"};

struct PpdClose {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdFile = std::unique_ptr<ppd_file_t, PpdClose>;

template <std::size_t N>
int indexOf(const ChoiceIndex (&table)[N], const char* choice, int otherwise) {
  return choiceIndexOf(table, N, choice, otherwise);
}

// The returned text belongs to the PPD, so it must be used or copied before the PPD is closed.
const char* markedChoice(ppd_file_t* ppd, const char* option) {
  const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option);
  return marked == nullptr ? nullptr : marked->choice;
}

PpdFile openMarkedPpd(const char* optionsArgument) {
  const char* ppdPath = std::getenv("PPD");
  if (ppdPath == nullptr || ppdPath[0] == '\0') {
    debugLine("PPD is not set: the job is sent with the default settings (A4, no raster size)\n");
    return nullptr;
  }
  PpdFile ppd(ppdOpenFile(ppdPath));
  if (!ppd) {
    debugLine("cannot open the PPD %s: the job is sent with the default settings (A4, no raster size)\n",
              escapeControl(ppdPath).c_str());
    return nullptr;
  }
  // Defaults go first because marking a pick-one choice replaces the one marked before it: the
  // job's own options must win.
  ppdMarkDefaults(ppd.get());
  ParsedOptions options;
  if (options.parse(optionsArgument)) cupsMarkOptions(ppd.get(), options.count(), options.list());
  return ppd;
}

void readPageSize(SendJob& job, ppd_file_t* ppd) {
  const ppd_size_t* size = ppdPageSize(ppd, nullptr);
  if (size == nullptr || size->name[0] == '\0') {
    debugLine("the PPD marks no page size: A4 is used, without a raster size\n");
    return;
  }
  debugLine("size->bottom = %f\n", static_cast<double>(size->bottom));
  debugLine("size->left = %f\n", static_cast<double>(size->left));
  debugLine("size->length = %f\n", static_cast<double>(size->length));
  debugLine("size->marked = %d\n", size->marked);
  debugLine("size->name = %s\n", escapeControl(size->name).c_str());
  debugLine("size->right = %f\n", static_cast<double>(size->right));
  debugLine("size->top = %f\n", static_cast<double>(size->top));
  debugLine("size->width = %f\n", static_cast<double>(size->width));
  job.choices.PageSizeName = size->name;
  job.printLogRecord.paperSize = size->name;
}

void readChoices(SendJob& job, ppd_file_t* ppd) {
  JobChoices& choices = job.choices;
  PrintLogRecord& record = job.printLogRecord;
  const char* mediaType = markedChoice(ppd, "MediaType");
  if (mediaType != nullptr) {
    record.mediaType = mediaType;
    // An unknown type keeps its own text in the log record while the index falls back to 0.
    choices.isMediaType = indexOf(MEDIA_TYPES, mediaType, 0);
  }
  const char* resolution = markedChoice(ppd, "Resolution");
  if (resolution != nullptr) record.resolution = resolution;
  choices.resolutionChoice = indexOf(RESOLUTIONS, resolution, 0);
  choices.isInputSlot = indexOf(INPUT_SLOTS, markedChoice(ppd, "InputSlot"), 0);
  choices.isDuplex = indexOf(DUPLEX_MODES, markedChoice(ppd, "Duplex"), 0);
  for (const char* option : LOGGED_ONLY_OPTIONS) {
    const char* choice = markedChoice(ppd, option);
    debugLine("%s = %s\n", option, choice == nullptr ? "" : escapeControl(choice).c_str());
  }
  debugLine("MediaType = %s (isMediaType %d), Resolution = %s (resolutionChoice %d), isInputSlot = %d, isDuplex = %d\n",
            escapeControl(record.mediaType).c_str(), choices.isMediaType, escapeControl(record.resolution).c_str(),
            choices.resolutionChoice, choices.isInputSlot, choices.isDuplex);
}

}  // namespace

// Frees an earlier result first, so one object can parse again without leaking. A null argument
// counts as success with zero options.
bool ParsedOptions::parse(const char* argument) {
  reset();
  if (argument == nullptr) return true;
  count_ = cupsParseOptions(argument, 0, &list_);
  return count_ >= 0;
}

// Clearing both members after the free makes a second call, such as the destructor's, harmless.
void ParsedOptions::reset() {
  if (list_ != nullptr) cupsFreeOptions(count_, list_);
  list_ = nullptr;
  count_ = 0;
}

// The comparison is exact and case-sensitive: in INPUT_SLOTS "TRAY2" gives 3, while "Tray2" gives
// the fallback.
int choiceIndexOf(const ChoiceIndex* table, std::size_t size, const char* choice, int otherwise) {
  if (choice == nullptr) return otherwise;
  for (std::size_t i = 0; i < size; ++i) {
    if (std::strcmp(table[i].choice, choice) == 0) return table[i].index;
  }
  return otherwise;
}

void readPpdChoices(SendJob& job, const char* optionsArgument) {
  PpdFile ppd = openMarkedPpd(optionsArgument);
  if (ppd) {
    readPageSize(job, ppd.get());
    readChoices(job, ppd.get());
  }
}
