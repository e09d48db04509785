// ripstage's reading of a PDF's page tree through its cross-reference tables:
// whatever the bytes, it ends within its read budget with no count (-1) or a
// positive one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf_page_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  auto read = [&document](std::uint64_t offset, std::size_t length) {
    return offset < document.size() ? document.substr(offset, length) : std::string();
  };
  const int pages = pageTreeCount(document.size(), read);
  if (pages == 0 || pages < -1) {
    std::fprintf(stderr, "check failed: a count of %d\n", pages);
    std::abort();
  }
  return 0;
}
