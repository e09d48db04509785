// The few pieces of PDF syntax needed to follow a document's cross-reference
// tables to its page tree: bytes read on demand, and direct objects (numbers,
// references, names, strings, arrays, dictionaries). Anything unexpected
// makes a parse fail; the caller then leaves the document to Ghostscript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Reads up to length bytes of the document from offset (fewer at its end,
// none when it cannot be read).
using DocumentReader = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// The document's bytes, read in blocks as they are asked for and kept for a
// while (a walk goes back and forth between the tables and the objects),
// within a budget of bytes read, so that a hostile document cannot make the
// reading endless.
class PdfBytes {
 public:
  PdfBytes(std::uint64_t size, DocumentReader read, std::uint64_t budget);

  // The byte at pos, or -1 past the end, on a failed read or once the
  // budget is spent.
  int at(std::uint64_t pos);
  std::uint64_t size() const { return size_; }

 private:
  static constexpr std::uint64_t BLOCK = 8192;
  static constexpr std::size_t KEPT = 64;  // blocks kept

  // The block that begins at start, read unless kept; nullptr once the
  // budget is spent.
  const std::string* block(std::uint64_t start);

  std::uint64_t size_;
  DocumentReader read_;
  std::uint64_t budget_;
  std::map<std::uint64_t, std::string> kept_;
  std::uint64_t lastStart_ = 0;
  const std::string* last_ = nullptr;
};

struct PdfValue {
  enum class Kind { Integer, Reference, Name, Array, Dictionary, Other };
  Kind kind = Kind::Other;
  long long number = 0;      // an Integer, or a Reference's object number
  long long generation = 0;  // a Reference's generation
  std::string name;          // a Name, its #xx escapes decoded
  std::vector<PdfValue> items;              // an Array
  std::map<std::string, PdfValue> entries;  // a Dictionary

  // The entry named key of a Dictionary, or nullptr.
  const PdfValue* entry(const std::string& key) const;
};

bool isPdfWhitespace(int c);

// Moves pos past white space and comments.
void skipPdfSpace(PdfBytes& bytes, std::uint64_t& pos);

// The keyword at pos (a run of regular characters equal to word), pos moved
// past it; false, pos unmoved, otherwise.
bool takeKeyword(PdfBytes& bytes, std::uint64_t& pos, const char* word);

// Exactly count decimal digits (at most 18) at pos, as a number.
bool takeDigits(PdfBytes& bytes, std::uint64_t pos, int count, long long& value);

// An unsigned decimal integer of at most 18 digits at pos, pos moved past it.
bool takeUnsigned(PdfBytes& bytes, std::uint64_t& pos, long long& value);

// The direct object at pos (white space before it skipped), pos moved past
// it. Reals, strings, booleans and null are parsed and kept as Other.
bool parsePdfValue(PdfBytes& bytes, std::uint64_t& pos, PdfValue& value);
