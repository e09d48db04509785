#include "mono_bitmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Asks for huge pages under the storage of a large bitmap: a page bitmap of a
// few MB then comes in with a handful of page faults instead of a thousand,
// which on virtual machines cost more than the screening of the whole page.
// Only advice: where the kernel does not take it, nothing changes.
void preferHugePages(const unsigned char* storage, std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (!storage || size < kHugePage) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(storage);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + size) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

MonoBitmap::MonoBitmap(int w, int h) : width(w), height(h) {
  const std::size_t size = bytesPerRow(w) * static_cast<std::size_t>(h);
  data.reserve(size);  // the storage, not yet touched
  preferHugePages(data.data(), size);
  data.resize(size, 0);
}
