// Huge pages for the large arrays that searches read at random.
//
// A search touches the per-record and per-occurrence arrays of a module of a
// million records at scattered places; with 4 KiB pages nearly every such read
// misses the TLB. The kernel backs memory with 2 MiB pages where the owner asks
// for it (madvise(MADV_HUGEPAGE)) before the memory is first touched.
//
// The advice covers the whole 2 MiB pages inside a block; a block holding none
// gets none, so small arrays stay on ordinary pages and round up nothing. The
// advice is a hint: where the kernel refuses it, the memory works as before.
//
// Thread safety: the functions keep no state.
#ifndef PELK_SORV2_FOUNDATIONS_HUGE_PAGES_H_
#define PELK_SORV2_FOUNDATIONS_HUGE_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Pelk::Sorv2 {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// The whole huge pages inside [data, data + bytes); empty when there are none.
std::span<std::byte> HugePagesInside(void* data, size_t bytes);

// Asks for huge pages for the whole huge pages inside the block. Call it before
// the block is first written: pages already touched keep their size.
void AdviseHugePages(void* data, size_t bytes);

// An empty vector with room for n elements, advised for huge pages.
template <typename T>
std::vector<T> HugePageVector(size_t n) {
  std::vector<T> v;
  v.reserve(n);
  AdviseHugePages(v.data(), n * sizeof(T));
  return v;
}

// Moves the elements of a vector that a search reads at random into memory
// advised for huge pages, with no spare capacity. Vectors too small to hold a
// huge page keep their memory.
template <typename T>
void MoveToHugePages(std::vector<T>& v) {
  if (v.size() * sizeof(T) < kHugePageBytes) return;
  std::vector<T> moved = HugePageVector<T>(v.size());
  moved.insert(moved.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(moved);
}

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_HUGE_PAGES_H_
