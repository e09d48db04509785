// The job's options: the CUPS options argument and the choices marked in the
// queue's PPD that sendstage needs.
#pragma once

#include <cups/cups.h>

#include <cstddef>

struct SendJob;

// The parsed options argument; freed at the end of the job or with the object.
class ParsedOptions {
 public:
  ParsedOptions() = default;
  ParsedOptions(const ParsedOptions&) = delete;
  ParsedOptions& operator=(const ParsedOptions&) = delete;
  ~ParsedOptions() { reset(); }

  // Parses the options argument (nullptr: none). False when CUPS refuses it.
  bool parse(const char* argument);
  void reset();
  int count() const { return count_; }
  cups_option_t* list() const { return list_; }

 private:
  int count_ = 0;
  cups_option_t* list_ = nullptr;
};

// One choice keyword of a PPD option and the index it stands for.
struct ChoiceIndex {
  const char* choice;
  int index;
};

// The index of choice in the table; otherwise when the choice is absent or unknown.
int choiceIndexOf(const ChoiceIndex* table, std::size_t size, const char* choice, int otherwise);

// Opens the PPD named by the environment (PPD), marks its defaults and the
// job's options, and sets the job's choices (page size name and indexes) and
// the resolution and media type texts of its print-log record. A missing PPD
// or page size leaves the defaults (A4, nothing else marked).
void readPpdChoices(SendJob& job, const char* optionsArgument);
