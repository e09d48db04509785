/*
 * Keeps the set of condition texts that hold and derives PAPPL's reason bits from it on demand.
 * Several texts may share one reason, so its bit stays set until the last of them is gone. A text
 * leads to a keyword, the keyword loses its severity suffix, and the rest is looked up in the
 * table here. Changes are judged by the reasons, not by the texts.
 */
#include "printer_conditions.h"

#include <cstring>

namespace {

struct KeywordReason {
  const char* keyword;  // without its severity suffix
  pappl_preason_t reason;
};

// The standard keywords the table of common/printer_reasons.h uses.
constexpr KeywordReason kKeywordReasons[] = {
    {"media-jam", PAPPL_PREASON_MEDIA_JAM},
    {"media-empty", PAPPL_PREASON_MEDIA_EMPTY},
    {"media-needed", PAPPL_PREASON_MEDIA_NEEDED},
    {"door-open", PAPPL_PREASON_DOOR_OPEN},
    {"input-tray-missing", PAPPL_PREASON_INPUT_TRAY_MISSING},
    {"toner-low", PAPPL_PREASON_TONER_LOW},
    {"toner-empty", PAPPL_PREASON_TONER_EMPTY},
    {"marker-supply-low", PAPPL_PREASON_MARKER_SUPPLY_LOW},
    {"marker-supply-empty", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
    {"offline", PAPPL_PREASON_OFFLINE},
    {"other", PAPPL_PREASON_OTHER},
};

constexpr const char* kSeveritySuffixes[] = {"-error", "-warning", "-report"};

// The keyword without its severity suffix.
std::string baseKeyword(const std::string& keyword) {
  for (const char* suffix : kSeveritySuffixes) {
    const std::size_t length = std::strlen(suffix);
    // The keyword must be longer than the suffix, so one that consists of a suffix alone stays
    // whole. "media-jam-error" has 15 characters and "-error" 6, which leaves the first 9:
    // "media-jam".
    if (keyword.size() > length && keyword.compare(keyword.size() - length, length, suffix) == 0)
      return keyword.substr(0, keyword.size() - length);
  }
  return keyword;
}

// The replies of a printer that works normally.
constexpr const char* kNormalTexts[] = {"打印机就绪", "打印中…………", "锁定打印"};

}  // namespace

pappl_preason_t reasonOfKeyword(const std::string& keyword) {
  const std::string base = baseKeyword(keyword);
  for (const KeywordReason& entry : kKeywordReasons) {
    if (base == entry.keyword) return entry.reason;
  }
  return PAPPL_PREASON_NONE;
}

pappl_preason_t conditionReason(const std::string& text) {
  const char* keyword = standardReasonOf(text);
  if (keyword == nullptr) return PAPPL_PREASON_NONE;
  return reasonOfKeyword(keyword);
}

pappl_preason_t managedReasons() {
  pappl_preason_t all = PAPPL_PREASON_NONE;
  // A keyword without a PAPPL reason adds no bit.
  for (const char* keyword : standardReasonKeywords()) all |= reasonOfKeyword(keyword);
  return all;
}

bool isNormalStateText(const std::string& text) {
  for (const char* normal : kNormalTexts) {
    if (text == normal) return true;
  }
  return false;
}

pappl_preason_t PrinterConditions::reasons() const {
  pappl_preason_t result = PAPPL_PREASON_NONE;
  for (const std::string& text : holding_) result |= conditionReason(text);
  return result;
}

bool PrinterConditions::apply(const StatusLine& line) {
  const pappl_preason_t before = reasons();
  switch (line.kind) {
    case StatusLine::Kind::StateAdd:
    case StatusLine::Kind::Warning:
      // A text that repeats changes nothing, as the set holds it once. One that is in the table
      // but has no standard keyword is held too, though it adds no reason.
      if (printerReasonOf(line.text) != nullptr) holding_.insert(line.text);
      break;
    case StatusLine::Kind::StateRemove:
      holding_.erase(line.text);
      break;
    case StatusLine::Kind::Info:
      if (isNormalStateText(line.text)) {
        for (auto it = holding_.begin(); it != holding_.end();) {
          const PrinterReason* row = printerReasonOf(*it);
          // erase returns the iterator after the removed text, so the loop header must not
          // advance; stepping on from an erased iterator would be undefined.
          it = (row != nullptr && row->endedByNormalReply) ? holding_.erase(it) : std::next(it);
        }
      }
      break;
    default:
      break;
  }
  return reasons() != before;
}

bool PrinterConditions::clear() {
  // Taken before the set is emptied. Held texts that give no reason do not count as a change.
  const bool had = reasons() != PAPPL_PREASON_NONE;
  holding_.clear();
  return had;
}
