/*
 * Turns the bytes of a PDF, fetched on demand in fixed blocks, into values by recursive descent.
 * parsePdfValue enters parseValueAt, which picks a parser by the first byte; arrays and
 * dictionaries call back into it one level deeper. The parsers share one position, passed by
 * reference, and read through PdfBytes::at, whose -1 belongs to no character class and so ends a
 * loop or fails the parse. After a failed parsePdfValue the position may lie anywhere inside the
 * object, whereas takeKeyword and takeUnsigned leave it where it was.
 */
#include "pdf_syntax.h"

#include <cstring>
#include <utility>

namespace {

// Bounds the recursion, and so the stack, on deeply nested input. The outermost value has depth 0,
// so 33 levels parse and the next one fails.
constexpr int MAX_NESTING = 32;
// Eighteen nines stay below the largest long long (about 9.2e18), so the digit loops need no
// overflow check.
constexpr int MAX_DIGITS = 18;

// strchr also finds the terminating zero of its string, so a zero byte, which is white space here,
// has to be excluded.
bool isDelimiter(int c) { return c >= 0 && std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

// A byte that belongs to a name, a number or a keyword.
bool isRegular(int c) { return c >= 0 && !isPdfWhitespace(c) && !isDelimiter(c); }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseValueAt(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value, int depth);

// A name after its "/": regular bytes, "#xx" standing for the byte xx.
bool parseName(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value) {
  value.kind = PdfValue::Kind::Name;
  for (int c = bytes.at(pos); isRegular(c); c = bytes.at(pos)) {
    // Decoding makes different spellings of a name compare equal: "P#61ges" becomes "Pages", as 6
    // * 16 + 1 = 97 is "a". A "#" without two hex digits fails the parse.
    if (c == '#') {
      int high = hexValue(bytes.at(pos + 1));
      int low = hexValue(bytes.at(pos + 2));
      if (high < 0 || low < 0) return false;
      value.name += static_cast<char>(high * 16 + low);
      pos += 3;
    } else {
      value.name += static_cast<char>(c);
      ++pos;
    }
  }
  return true;
}

// A literal string after its "(": nested parentheses balance, a backslash
// escapes the byte after it.
bool skipLiteralString(PdfBytes& bytes, std::uint64_t& pos) {
  int open = 1;
  while (open > 0) {
    int c = bytes.at(pos++);
    if (c < 0) return false;
    if (c == '\\') {
      // The skipped byte may be a parenthesis, which must not count. Of an octal escape only the
      // first digit is skipped; the others are plain digits and leave the balance alone.
      if (bytes.at(pos++) < 0) return false;
    } else if (c == '(') {
      ++open;
    } else if (c == ')') {
      --open;
    }
  }
  return true;
}

// A hexadecimal string after its "<".
bool skipHexString(PdfBytes& bytes, std::uint64_t& pos) {
  for (int c = bytes.at(pos++);; c = bytes.at(pos++)) {
    if (c == '>') return true;
    // The -1 at the end of the bytes is neither a hex digit nor white space, so an unclosed string
    // ends here.
    if (hexValue(c) < 0 && !isPdfWhitespace(c)) return false;
  }
}

// A number: an Integer when it has no point, else Other (a real). At most 18
// digits, so that it fits.
bool parseNumber(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value) {
  bool negative = false;
  int c = bytes.at(pos);
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = bytes.at(++pos);
  }
  long long magnitude = 0;
  int digits = 0;
  bool point = false;
  // A second point stops the loop and, being a regular character, fails the check after it:
  // "1.2.3" is refused, as is "12ab".
  for (; isDigit(c) || (c == '.' && !point); c = bytes.at(++pos)) {
    if (c == '.') {
      point = true;
    } else if (++digits > MAX_DIGITS) {
      return false;
    } else if (!point) {
      // Digits after the point count towards the limit but not the value: "-3.75" leaves number at
      // -3 with kind Other.
      magnitude = magnitude * 10 + (c - '0');
    }
  }
  if (digits == 0 || isRegular(c)) return false;
  value.kind = point ? PdfValue::Kind::Other : PdfValue::Kind::Integer;
  value.number = negative ? -magnitude : magnitude;
  return true;
}

// After an unsigned integer: " <generation> R" makes it a reference; pos is
// left where it was otherwise.
void takeReferenceTail(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value) {
  // Looks ahead on a copy of the position, since two integers in a row need not be a reference: in
  // "[0 0 612 792]" no R follows, and the second 0 must still be read as an item.
  std::uint64_t at = pos;
  long long generation = 0;
  skipPdfSpace(bytes, at);
  if (!takeUnsigned(bytes, at, generation)) return;
  skipPdfSpace(bytes, at);
  if (!takeKeyword(bytes, at, "R")) return;
  value.kind = PdfValue::Kind::Reference;
  value.generation = generation;
  pos = at;
}

bool parseArray(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value, int depth) {
  value.kind = PdfValue::Kind::Array;
  for (;;) {
    skipPdfSpace(bytes, pos);
    if (bytes.at(pos) == ']') {
      ++pos;
      return true;
    }
    PdfValue item;
    if (!parseValueAt(bytes, pos, item, depth + 1)) return false;
    value.items.push_back(std::move(item));
  }
}

// A dictionary after its "<<". A key given twice makes it fail: which of the
// two a reader takes is not for this reader to guess.
bool parseDictionary(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value, int depth) {
  value.kind = PdfValue::Kind::Dictionary;
  for (;;) {
    skipPdfSpace(bytes, pos);
    if (bytes.at(pos) == '>' && bytes.at(pos + 1) == '>') {
      pos += 2;
      return true;
    }
    PdfValue key;
    if (bytes.at(pos) != '/' || !parseName(bytes, ++pos, key)) return false;
    PdfValue entry;
    if (!parseValueAt(bytes, pos, entry, depth + 1)) return false;
    // Names are compared after decoding, so "/A" and "/#41" count as the same key.
    if (!value.entries.emplace(key.name, std::move(entry)).second) return false;
  }
}

// Strings and keywords leave value untouched, and the other parsers append to its name, items or
// entries, so value must come in freshly constructed.
bool parseValueAt(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value, int depth) {
  if (depth > MAX_NESTING) return false;
  skipPdfSpace(bytes, pos);
  int c = bytes.at(pos);
  if (c == '/') return parseName(bytes, ++pos, value);
  if (c == '[') return parseArray(bytes, ++pos, value, depth);
  if (c == '(') return skipLiteralString(bytes, ++pos);
  if (c == '<') {
    // "<<" has to be tested first, because a hexadecimal string also begins with "<".
    if (bytes.at(pos + 1) == '<') return parseDictionary(bytes, pos += 2, value, depth);
    return skipHexString(bytes, ++pos);
  }
  if (isDigit(c) || c == '+' || c == '-' || c == '.') {
    if (!parseNumber(bytes, pos, value)) return false;
    // An object number carries no sign, so "+3 0 R" stays the integer 3.
    if (value.kind == PdfValue::Kind::Integer && isDigit(c)) takeReferenceTail(bytes, pos, value);
    return true;
  }
  return takeKeyword(bytes, pos, "true") || takeKeyword(bytes, pos, "false") || takeKeyword(bytes, pos, "null");
}

}  // namespace

PdfBytes::PdfBytes(std::uint64_t size, DocumentReader read, std::uint64_t budget)
    : size_(size), read_(std::move(read)), budget_(budget) {}

const std::string* PdfBytes::block(std::uint64_t start) {
  auto found = kept_.find(start);
  if (found != kept_.end()) return &found->second;
  // A whole block is charged even when the read comes back short or empty, and again when a
  // dropped block is read anew. Blocks still kept are served after the budget is spent.
  if (budget_ < BLOCK) return nullptr;
  budget_ -= BLOCK;
  // Drops all blocks at once, which invalidates last_; at() replaces it with the pointer returned
  // here. Mere insertion leaves pointers into a map valid.
  if (kept_.size() == KEPT) kept_.clear();
  return &kept_.emplace(start, read_(start, BLOCK)).first->second;
}

int PdfBytes::at(std::uint64_t pos) {
  if (pos >= size_) return -1;
  // Position 10000 lies in the block that starts at 8192, at index 1808.
  std::uint64_t start = pos - pos % BLOCK;
  if (last_ == nullptr || start != lastStart_) {
    last_ = block(start);
    lastStart_ = start;
  }
  if (last_ == nullptr || pos - start >= last_->size()) return -1;
  // Without the cast a byte of 0x80 or more could come out negative where char is signed, and 0xFF
  // would look like the end.
  return static_cast<unsigned char>((*last_)[pos - start]);
}

const PdfValue* PdfValue::entry(const std::string& key) const {
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : &found->second;
}

bool isPdfWhitespace(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void skipPdfSpace(PdfBytes& bytes, std::uint64_t& pos) {
  for (int c = bytes.at(pos); c >= 0; c = bytes.at(pos)) {
    if (c == '%') {
      while (c >= 0 && c != '\n' && c != '\r') c = bytes.at(++pos);
    } else if (isPdfWhitespace(c)) {
      ++pos;
    } else {
      return;
    }
  }
}

bool takeKeyword(PdfBytes& bytes, std::uint64_t& pos, const char* word) {
  std::size_t length = std::strlen(word);
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes.at(pos + i) != static_cast<unsigned char>(word[i])) return false;
  }
  // The word must end here, so "R" is not taken from "RG".
  if (isRegular(bytes.at(pos + length))) return false;
  pos += length;
  return true;
}

// Works on its own copy of pos and ignores what follows the digits, which suits fields of fixed
// width. A count above 18 returns false, though value may have been set from the first 18 digits.
bool takeDigits(PdfBytes& bytes, std::uint64_t pos, int count, long long& value) {
  long long number = 0;
  for (int i = 0; i < count && i < MAX_DIGITS; ++i) {
    int c = bytes.at(pos + static_cast<std::uint64_t>(i));
    if (!isDigit(c)) return false;
    number = number * 10 + (c - '0');
  }
  value = number;
  return count <= MAX_DIGITS;
}

bool takeUnsigned(PdfBytes& bytes, std::uint64_t& pos, long long& value) {
  std::uint64_t at = pos;
  long long number = 0;
  int digits = 0;
  for (int c = bytes.at(at); isDigit(c); c = bytes.at(++at)) {
    if (++digits > MAX_DIGITS) return false;
    number = number * 10 + (c - '0');
  }
  // A point is a regular character, so "612.5" is refused as a whole instead of giving 612.
  if (digits == 0 || isRegular(bytes.at(at))) return false;
  value = number;
  pos = at;
  return true;
}

bool parsePdfValue(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value) {
  return parseValueAt(bytes, pos, value, 0);
}
