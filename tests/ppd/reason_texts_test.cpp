// The PPD's texts for the printer's own status keywords. sendstage passes a
// condition's text of the reason table on as a printer-state-reasons keyword
// ("STATE: +4000FlashError"); a desktop shows the PPD's cupsIPPReason text for
// it, in the user's language. A PPD keyword is ASCII, so the table's ASCII
// texts are the ones the PPD can name; its Chinese texts are shown through the
// standard keyword they mean.
//
// ppdLocalizeIPPReason is what clients call; CUPS marks the PPD interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printer_reasons.h"

#ifndef VORN_PPD
#error "VORN_PPD must name the driver's PPD"
#endif
static_assert(sizeof(VORN_PPD) > 1, "VORN_PPD is empty: CMake must read ppd/ before tests/");

namespace {

// Whether text can be the option keyword of a PPD line: printable ASCII
// without a space, ':' or '/'.
bool isPpdKeyword(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7f || c == ':' || c == '/') return false;
  }
  return true;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The table's texts that sendstage sends as keywords a PPD can carry.
std::vector<std::string> ownKeywords() {
  std::vector<std::string> keywords;
  for (const char* text : printerReasonTexts())
    if (isPpdKeyword(text)) keywords.push_back(text);
  return keywords;
}

// The user's language as libcups finds it (LANG, unless LC_ALL, LC_MESSAGES
// or LC_CTYPE say otherwise), for one scope.
class UserLanguage {
 public:
  explicit UserLanguage(const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? Saved{name, true, value} : Saved{name, false, ""});
      unsetenv(name);
    }
    setenv("LANG", lang, 1);
  }
  ~UserLanguage() {
    for (const Saved& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  UserLanguage(const UserLanguage&) = delete;
  UserLanguage& operator=(const UserLanguage&) = delete;

 private:
  static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"};
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

class Ppd {
 public:
  Ppd() : ppd_(ppdOpenFile(VORN_PPD)) {}
  ~Ppd() {
    if (ppd_ != nullptr) ppdClose(ppd_);
  }
  Ppd(const Ppd&) = delete;
  Ppd& operator=(const Ppd&) = delete;
  ppd_file_t* get() const { return ppd_; }

 private:
  ppd_file_t* ppd_;
};

// The text a client in the language lang shows for keyword; "" when the PPD
// has none. As a client does, it opens the PPD in its language: libcups reads
// only the translations of the language it finds when it opens a PPD, and
// may keep that language for the rest of the thread, so each look-up opens
// the PPD in a new thread.
std::string reasonText(const std::string& keyword, const char* lang) {
  const UserLanguage language(lang);
  std::string result;
  std::thread client([&] {
    const Ppd ppd;
    if (ppd.get() == nullptr) return;
    char buffer[1024];
    const char* text = ppdLocalizeIPPReason(ppd.get(), keyword.c_str(), nullptr, buffer, sizeof buffer);
    if (text != nullptr) result = text;
  });
  client.join();
  return result;
}

struct Language {
  const char* lang;
  bool chinese;  // the text must be a Chinese one, not the English fallback
};

const Language kLanguages[] = {
    {"C", false},
    {"en_US.UTF-8", false},
    {"zh_CN.UTF-8", true},
    {"zh_TW.UTF-8", true},
};

TEST(PrinterReasonTexts, EveryOwnKeywordHasAnEnglishAndAChineseText) {
  ASSERT_NE(Ppd().get(), nullptr) << VORN_PPD;
  const std::vector<std::string> keywords = ownKeywords();
  ASSERT_FALSE(keywords.empty()) << "the reason table has no text a PPD can name";
  for (const std::string& keyword : keywords) {
    const std::string english = reasonText(keyword, "C");
    for (const Language& l : kLanguages) {
      const std::string text = reasonText(keyword, l.lang);
      EXPECT_FALSE(text.empty()) << keyword << " has no text for " << l.lang;
      if (l.chinese) {
        EXPECT_FALSE(isAscii(text)) << keyword << " has no Chinese text for " << l.lang << ": " << text;
        EXPECT_NE(text, english) << keyword << " in " << l.lang;
      } else {
        EXPECT_TRUE(isAscii(text)) << keyword << " in " << l.lang << ": " << text;
      }
    }
  }
}

// A text of the PPD for a keyword that sendstage never sends (a text renamed in
// the table, a typing error) helps nobody.
TEST(PrinterReasonTexts, ThePpdNamesOnlyKeywordsOfTheTable) {
  const Ppd ppd;
  ASSERT_NE(ppd.get(), nullptr) << VORN_PPD;
  const std::vector<std::string> keywords = ownKeywords();
  for (ppd_attr_t* attr = ppdFindAttr(ppd.get(), "cupsIPPReason", nullptr); attr != nullptr;
       attr = ppdFindNextAttr(ppd.get(), "cupsIPPReason", nullptr)) {
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), attr->spec), keywords.end())
        << "cupsIPPReason " << attr->spec << " is no text of the reason table";
  }
}

// The texts a PPD cannot name are exactly the Chinese ones: a new ASCII text
// in the table is one the PPD must give a text for.
TEST(PrinterReasonTexts, TextsAPpdCannotNameAreChinese) {
  for (const char* text : printerReasonTexts()) {
    if (!isPpdKeyword(text)) {
      EXPECT_FALSE(isAscii(text)) << text;
    }
  }
}

}  // namespace
