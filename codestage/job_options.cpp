/*
 * Turns the option text and the PPD into fields of the job. readJobOptions parses the text, marks
 * the PPD's defaults and then the job's options over them, and passes each marked choice it finds
 * to applyChoice, which maps it through the tables below. A missing PPD is no failure: the job
 * goes on with the values it already holds. The watermark is chosen last, once its choice is
 * known.
 */
#include "job_options.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/cups.h>
#include <cups/ppd.h>

#include "cups_log.h"
#include "watermark.h"

namespace {

struct ChoiceValue {
  const char* choice;
  int value;
};

constexpr ChoiceValue kDuplex[] = {{"DuplexTumble", 1}, {"DuplexNoTumble", 2}};
constexpr ChoiceValue kResolution[] = {
    {"600dpi", 2}, {"1200dpi", 2}, {"300dpi", 3}, {"200dpi", 4}, {"1200*600dpi", 5}};
constexpr ChoiceValue kGamma[] = {{"darkness0", 0}, {"darkness1", 1}, {"darkness2", 2},
                                  {"darkness3", 3}, {"darkness4", 4}, {"darkness5", 5}};

// Matches the whole text exactly. On null the caller decides: Duplex falls back to 0, while
// Resolution and GammaDarkness keep the job's value.
template <std::size_t N>
const ChoiceValue* findChoice(const ChoiceValue (&table)[N], const std::string& choice) {
  for (const ChoiceValue& entry : table) {
    if (choice == entry.choice) return &entry;
  }
  return nullptr;
}

// "shrink1" .. "shrink14" -> 1..14, else 0.
int shrinkNumber(const std::string& choice) {
  // Whole strings are compared, so "shrink15" and "shrink01" both give 0, which applyChoice turns
  // into 1.
  for (int n = 1; n <= 14; ++n) {
    if (choice == "shrink" + std::to_string(n)) return n;
  }
  return 0;
}

// ARCMode, InputSlot and ImageDarkness are looked up only for the log: applyChoice returns false
// for them and changes nothing.
constexpr const char* kKeywords[] = {"ARCMode",          "Duplex",        "InputSlot",    "Resolution",
                                     "ShrinkMode",       "WatermarkOptions", "ImageDarkness", "GammaDarkness"};

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

struct ParsedOptions {
  int count = 0;
  cups_option_t* options = nullptr;
  ~ParsedOptions() { cupsFreeOptions(count, options); }
};

}  // namespace

// Only the first 8 characters count: "media=B5-JIS" gives 0 too, but "sides=one-sided media=B5"
// gives 1. Null is taken as empty text and gives 1.
int mediaFlagOf(const char* options) { return std::strncmp(options ? options : "", "media=B5", 8) == 0 ? 0 : 1; }

bool applyChoice(CodestageJob& job, const std::string& keyword, const std::string& choice) {
  if (keyword == "Duplex") {
    const ChoiceValue* v = findChoice(kDuplex, choice);
    job.isDuplex = v ? v->value : 0;
  } else if (keyword == "Resolution") {
    if (const ChoiceValue* v = findChoice(kResolution, choice)) job.resolutionChoice = v->value;
  } else if (keyword == "ShrinkMode") {
    job.shrinkMode = shrinkNumber(choice);
    if (job.shrinkMode == 0) {
      job.shrinkMode = 1;
      logRaw("DEBUG:[VORN-KR730DN][codestage]unknown ShrinkMode set default 1\n");
    }
  } else if (keyword == "WatermarkOptions") {
    job.waterMark = choice == "None" ? 0 : 1;
  } else if (keyword == "GammaDarkness") {
    if (const ChoiceValue* v = findChoice(kGamma, choice)) {
      job.gammaSelect = v->value;
      if (job.gammaSelect == 0) logRaw("DEBUG:[VORN-KR730DN][codestage]GammaDarkness off\n");
    }
  } else {
    return false;
  }
  return true;
}

bool readJobOptions(CodestageJob& job, const char* optionText) {
  const char* text = optionText ? optionText : "";
  {
    // This parse serves only the log and the check of the count; its options are freed at the end
    // of the block, and the text is parsed again once a PPD is open.
    ParsedOptions first;
    first.count = cupsParseOptions(text, 0, &first.options);
    logLine("DEBUG:[VORN-KR730DN][codestage]options=%s, count=%d\n", escapeControl(text).c_str(), first.count);
    if (first.count < 0) {
      logRaw("DEBUG:[VORN-KR730DN][codestage]illegal option.return 0\n");
      return false;
    }
  }
  job.media_flag = mediaFlagOf(text);

  const char* ppdPath = std::getenv("PPD");
  std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdPath ? ppdOpenFile(ppdPath) : nullptr);
  if (!ppd) {
    logLine("DEBUG:[VORN-KR730DN][codestage]can not open PPD %s, default choices\n",
            escapeControl(ppdPath ? ppdPath : "(none)").c_str());
  } else {
    ParsedOptions marked;
    marked.count = cupsParseOptions(text, 0, &marked.options);
    // Defaults must be marked before the job's options: in the reverse order they would replace
    // what the user chose.
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), marked.count, marked.options);
    if (ppd_size_t* size = ppdPageSize(ppd.get(), nullptr)) job.pageSizeName = size->name;
    logLine("DEBUG:[VORN-KR730DN][codestage]page size=%s\n", escapeControl(job.pageSizeName).c_str());
  }

  std::string watermarkChoice;
  for (const char* keyword : kKeywords) {
    ppd_choice_t* choice = ppd ? ppdFindMarkedChoice(ppd.get(), keyword) : nullptr;
    if (!choice) {
      logLine("DEBUG:[VORN-KR730DN][codestage]%s not found\n", keyword);
      continue;
    }
    logLine("DEBUG:[VORN-KR730DN][codestage]%s=%s\n", keyword, escapeControl(choice->choice).c_str());
    applyChoice(job, keyword, choice->choice);
    // Kept as a copy for chooseWatermark, which runs after the loop.
    if (std::strcmp(keyword, "WatermarkOptions") == 0) watermarkChoice = choice->choice;
  }
  logLine("DEBUG:[VORN-KR730DN][codestage]isDuplex=%d resolutionChoice=%d shrinkMode=%d waterMark=%d "
          "gammaSelect=%d\n",
          job.isDuplex, job.resolutionChoice, job.shrinkMode, job.waterMark, job.gammaSelect);
  if (job.waterMark == 1) chooseWatermark(job, watermarkChoice);
  return true;
}

#pragma GCC diagnostic pop
