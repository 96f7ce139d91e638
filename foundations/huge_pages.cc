#include "foundations/huge_pages.h"

#include <sys/mman.h>

namespace Pelk::Sorv2 {

std::span<std::byte> HugePagesInside(void* data, size_t bytes) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
  if (data == nullptr || bytes < kHugePageBytes || last <= first) return {};
  return {reinterpret_cast<std::byte*>(first), last - first};
}

void AdviseHugePages(void* data, size_t bytes) {
  const std::span<std::byte> pages = HugePagesInside(data, bytes);
  // A kernel without transparent huge pages refuses the advice; the memory
  // then keeps ordinary pages, which is all the advice could change.
  if (!pages.empty()) ::madvise(pages.data(), pages.size(), MADV_HUGEPAGE);
}

}  // namespace Pelk::Sorv2
