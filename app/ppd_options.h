// A job's IPP options as the PPD choices the stages read: the options text
// that CUPS passes a filter as its sixth argument ("PageSize=A4 Duplex=None ...").
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

// The IPP options of a job that the driver acts on.
struct JobSettings {
  std::string mediaSize;    // PWG name
  std::string mediaSource;
  std::string mediaType;
  std::string sides;
  int dpi = 0;
  std::vector<std::pair<std::string, std::string>> vendor;  // vendor attribute, value
};

JobSettings jobSettingsOf(const pappl_pr_options_t& options);

// The PPD choice of each setting that has one, as CUPS options text. A value
// outside the tables leaves its option out, so the PPD's default holds.
std::string ppdOptionsText(const JobSettings& settings);

// The PageSize choice of the job's paper ("A4" when its size has none).
std::string ppdPageSize(const JobSettings& settings);
// The Resolution choice of the job ("600dpi" when its resolution has none).
std::string ppdResolution(const JobSettings& settings);
