#include "pdf_page_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <vector>

#include "unique_fd.h"

namespace {

constexpr std::uint64_t READ_BUDGET = 64u << 20;  // bytes read at most
constexpr std::uint64_t TAIL = 1024;              // where "startxref" is looked for
constexpr int MAX_SECTIONS = 64;                  // incremental updates followed
constexpr long long MAX_OBJECT_NUMBER = 8388607;
constexpr int MAX_NODES = 100000;  // page tree nodes visited
constexpr int MAX_DEPTH = 64;      // page tree levels
constexpr int ENTRY_SIZE = 20;     // a cross-reference entry, its line end included

struct Subsection {
  long long first = 0;
  long long count = 0;
  std::uint64_t entries = 0;  // where its first entry begins
};

// One cross-reference table with its trailer; the newest comes first.
struct XrefSection {
  std::vector<Subsection> subsections;
  PdfValue trailer;
};

struct Location {
  std::uint64_t offset = 0;
  long long generation = 0;
  bool inUse = false;
};

// The offset after the last "startxref" near the end of the document.
bool findStartXref(PdfBytes& bytes, std::uint64_t& offset) {
  std::uint64_t from = bytes.size() > TAIL ? bytes.size() - TAIL : 0;
  for (std::uint64_t start = bytes.size(); start-- > from;) {
    std::uint64_t pos = start;
    if (!takeKeyword(bytes, pos, "startxref")) continue;
    skipPdfSpace(bytes, pos);
    long long value = 0;
    if (!takeUnsigned(bytes, pos, value)) return false;
    offset = static_cast<std::uint64_t>(value);
    return true;
  }
  return false;
}

// An entry as the table writes it: ten digits of offset, five of generation,
// "n" or "f", and a two-byte line end.
bool readEntry(PdfBytes& bytes, std::uint64_t pos, Location& location) {
  long long offset = 0;
  long long generation = 0;
  if (!takeDigits(bytes, pos, 10, offset) || !takeDigits(bytes, pos + 11, 5, generation)) return false;
  int kind = bytes.at(pos + 17);
  int end1 = bytes.at(pos + 18);
  int end2 = bytes.at(pos + 19);
  bool lineEnd = (end1 == ' ' && (end2 == '\r' || end2 == '\n')) || (end1 == '\r' && end2 == '\n');
  if (bytes.at(pos + 10) != ' ' || bytes.at(pos + 16) != ' ' || (kind != 'n' && kind != 'f') || !lineEnd) {
    return false;
  }
  location = {static_cast<std::uint64_t>(offset), generation, kind == 'n'};
  return true;
}

// The table at pos ("xref", subsections of entries, "trailer" and its
// dictionary), every entry checked.
bool readSection(PdfBytes& bytes, std::uint64_t pos, XrefSection& section) {
  if (!takeKeyword(bytes, pos, "xref")) return false;
  for (;;) {
    skipPdfSpace(bytes, pos);
    if (takeKeyword(bytes, pos, "trailer")) break;
    Subsection sub;
    if (!takeUnsigned(bytes, pos, sub.first)) return false;
    skipPdfSpace(bytes, pos);
    if (!takeUnsigned(bytes, pos, sub.count)) return false;
    if (sub.first + sub.count > MAX_OBJECT_NUMBER + 1) return false;
    skipPdfSpace(bytes, pos);
    sub.entries = pos;
    Location location;
    for (long long i = 0; i < sub.count; ++i, pos += ENTRY_SIZE) {
      if (!readEntry(bytes, pos, location)) return false;
    }
    section.subsections.push_back(sub);
  }
  return parsePdfValue(bytes, pos, section.trailer) && section.trailer.kind == PdfValue::Kind::Dictionary;
}

// The trailers this reader can follow: no cross-reference stream beside the
// table, no encryption, and /Prev, where given, an offset.
bool plainTrailer(const PdfValue& trailer) {
  const PdfValue* prev = trailer.entry("Prev");
  return trailer.entry("XRefStm") == nullptr && trailer.entry("Encrypt") == nullptr &&
         (prev == nullptr || (prev->kind == PdfValue::Kind::Integer && prev->number >= 0));
}

// The tables from the last one back through /Prev, newest first.
bool readSections(PdfBytes& bytes, std::vector<XrefSection>& sections) {
  std::uint64_t offset = 0;
  if (!findStartXref(bytes, offset)) return false;
  std::set<std::uint64_t> seen;
  for (;;) {
    if (!seen.insert(offset).second || static_cast<int>(sections.size()) == MAX_SECTIONS) return false;
    XrefSection section;
    if (!readSection(bytes, offset, section) || !plainTrailer(section.trailer)) return false;
    const PdfValue* prev = section.trailer.entry("Prev");
    sections.push_back(std::move(section));
    if (prev == nullptr) return true;
    offset = static_cast<std::uint64_t>(prev->number);
  }
}

class PdfDocument {
 public:
  PdfDocument(PdfBytes& bytes, std::vector<XrefSection> sections) : bytes_(bytes), sections_(std::move(sections)) {}

  // The dictionary that reference names, where the newest table places it
  // in use under that generation and it stands there as "<n> <g> obj".
  bool dictionary(const PdfValue& reference, PdfValue& value) {
    Location location;
    if (reference.kind != PdfValue::Kind::Reference || !locate(reference.number, location)) return false;
    if (!location.inUse || location.generation != reference.generation) return false;
    std::uint64_t pos = location.offset;
    long long number = -1;
    long long generation = -1;
    if (!takeUnsigned(bytes_, pos, number) || number != reference.number) return false;
    skipPdfSpace(bytes_, pos);
    if (!takeUnsigned(bytes_, pos, generation) || generation != reference.generation) return false;
    skipPdfSpace(bytes_, pos);
    return takeKeyword(bytes_, pos, "obj") && parsePdfValue(bytes_, pos, value) &&
           value.kind == PdfValue::Kind::Dictionary;
  }

 private:
  // The entry of the newest table that has the object; one table giving it
  // twice is not followed.
  bool locate(long long number, Location& location) {
    for (const XrefSection& section : sections_) {
      int found = 0;
      for (const Subsection& sub : section.subsections) {
        if (number < sub.first || number >= sub.first + sub.count) continue;
        std::uint64_t pos = sub.entries + static_cast<std::uint64_t>(number - sub.first) * ENTRY_SIZE;
        if (++found > 1 || !readEntry(bytes_, pos, location)) return false;
      }
      if (found == 1) return true;
    }
    return false;
  }

  PdfBytes& bytes_;
  std::vector<XrefSection> sections_;
};

bool hasName(const PdfValue& dictionary, const char* key, const char* name) {
  const PdfValue* value = dictionary.entry(key);
  return value != nullptr && value->kind == PdfValue::Kind::Name && value->name == name;
}

struct TreeWalk {
  PdfDocument& document;
  std::set<long long> visited;
  int nodes = 0;
};

// The pages under the node that reference names: 1 for a page; for an
// inner node the sum over its kids, which must equal its /Count.
bool countPages(TreeWalk& walk, const PdfValue& reference, int depth, long long& pages) {
  PdfValue node;
  if (depth > MAX_DEPTH || ++walk.nodes > MAX_NODES) return false;
  if (!walk.visited.insert(reference.number).second) return false;
  if (!walk.document.dictionary(reference, node)) return false;
  if (hasName(node, "Type", "Page")) {
    pages = 1;
    return depth > 0 && node.entry("Kids") == nullptr;
  }
  const PdfValue* kids = node.entry("Kids");
  const PdfValue* count = node.entry("Count");
  if (!hasName(node, "Type", "Pages") || kids == nullptr || kids->kind != PdfValue::Kind::Array || count == nullptr ||
      count->kind != PdfValue::Kind::Integer) {
    return false;
  }
  long long sum = 0;
  for (const PdfValue& kid : kids->items) {
    long long under = 0;
    if (!countPages(walk, kid, depth + 1, under)) return false;
    sum += under;
  }
  pages = sum;
  return sum == count->number;
}

}  // namespace

int pageTreeCount(std::uint64_t size, const DocumentReader& read) {
  PdfBytes bytes(size, read, READ_BUDGET);
  std::vector<XrefSection> sections;
  if (!readSections(bytes, sections)) return -1;
  const PdfValue* rootEntry = sections.front().trailer.entry("Root");
  if (rootEntry == nullptr) return -1;
  const PdfValue root = *rootEntry;
  PdfDocument document(bytes, std::move(sections));
  PdfValue catalog;
  // A portfolio (/Collection) may be printed as the documents it holds.
  if (!document.dictionary(root, catalog) || !hasName(catalog, "Type", "Catalog") ||
      catalog.entry("Collection") != nullptr) {
    return -1;
  }
  const PdfValue* tree = catalog.entry("Pages");
  TreeWalk walk{document, {}, 0};
  long long pages = 0;
  if (tree == nullptr || !countPages(walk, *tree, 0, pages) || pages < 1 || pages > INT_MAX) return -1;
  return static_cast<int>(pages);
}

int pageTreeCountOfFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  auto read = [&fd](std::uint64_t offset, std::size_t length) {
    std::string data(length, '\0');
    ssize_t got = pread(fd.get(), data.data(), length, static_cast<off_t>(offset));
    data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return data;
  };
  return pageTreeCount(static_cast<std::uint64_t>(status.st_size), read);
}
