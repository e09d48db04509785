/*
 * Translates PAPPL's job options into PPD choices in two steps. jobSettingsOf first copies the
 * options into plain strings and numbers; the other functions then look these up in the driver's
 * tables, so the lookups do not depend on PAPPL's structures.
 */
#include "ppd_options.h"

#include "kr730dn_tables.h"

namespace {

// Sets *ppdOption as soon as the attribute matches, even if no value does, so only the returned
// choice tells whether the pair was found. The search goes on after a row without the value, so
// one attribute may span several rows.
const char* vendorChoice(const std::string& attribute, const std::string& value, const char** ppdOption) {
  for (const VendorOption& option : kVendorOptions) {
    if (attribute != option.attribute) continue;
    *ppdOption = option.ppdOption;
    for (std::size_t i = 0; i < option.count; ++i) {
      if (value == option.values[i].ipp) return option.values[i].ppd;
    }
  }
  return nullptr;
}

void add(std::string& text, const char* option, const char* choice) {
  // A failed table lookup arrives as a null choice; skipping it here lets ppdOptionsText pass most
  // lookups straight in.
  if (choice == nullptr) return;
  if (!text.empty()) text += ' ';
  text += std::string(option) + "=" + choice;
}

}  // namespace

JobSettings jobSettingsOf(const pappl_pr_options_t& options) {
  JobSettings s;
  s.mediaSize = options.media.size_name;
  s.mediaSource = options.media.source;
  s.mediaType = options.media.type;
  switch (options.sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE: s.sides = "two-sided-long-edge"; break;
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE: s.sides = "two-sided-short-edge"; break;
    default: s.sides = "one-sided"; break;
  }
  // Only the first of the two resolution values is kept, and the tables are matched against that
  // one.
  s.dpi = options.printer_resolution[0];
  for (int i = 0; i < options.num_vendor; ++i) s.vendor.emplace_back(options.vendor[i].name, options.vendor[i].value);
  return s;
}

std::string ppdPageSize(const JobSettings& settings) {
  const char* choice = ppdChoiceOf(kMediaSizes, settings.mediaSize);
  return choice != nullptr ? choice : "A4";
}

std::string ppdResolution(const JobSettings& settings) {
  for (const ResolutionRow& row : kResolutions) {
    if (row.dpi == settings.dpi) return row.ppd;
  }
  return "600dpi";
}

std::string ppdOptionsText(const JobSettings& settings) {
  std::string text;
  add(text, "PageSize", ppdChoiceOf(kMediaSizes, settings.mediaSize));
  for (const ResolutionRow& row : kResolutions) {
    if (row.dpi == settings.dpi) add(text, "Resolution", row.ppd);
  }
  add(text, "Duplex", ppdChoiceOf(kSides, settings.sides));
  add(text, "InputSlot", ppdChoiceOf(kSources, settings.mediaSource));
  add(text, "MediaType", ppdChoiceOf(kMediaTypes, settings.mediaType));
  for (const auto& [attribute, value] : settings.vendor) {
    const char* ppdOption = nullptr;
    const char* choice = vendorChoice(attribute, value, &ppdOption);
    if (choice != nullptr) add(text, ppdOption, choice);
  }
  return text;
}
