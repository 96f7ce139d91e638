// Allocation for the storage layer: every allocation that fails raises the
// library's out-of-memory error (out_of_memory.h) instead of std::bad_alloc.
#ifndef PELK_STORAGE_STORAGE_ALLOC_H_
#define PELK_STORAGE_STORAGE_ALLOC_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "pelk/sorv2/foundations/out_of_memory.h"

namespace Pelk::Sorv2 {

// A zero-filled owned array of n elements; raises 5 when it cannot be had.
template <class T>
std::unique_ptr<T[]> NewZeroed(size_t n) {
  return OrOutOfMemory([n] { return std::make_unique<T[]>(n); });
}

// A zero-filled calloc block of n elements (at least one, so that the result
// is never null), for buffers that a caller releases with free(). Raises 5
// when it cannot be had.
template <class T>
T* CallocOr5(uint64_t n) {
  void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
  if (p == nullptr) RaiseOutOfMemory();
  return static_cast<T*>(p);
}

// Owner of a calloc block until it is handed out with release().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace Pelk::Sorv2

#endif  // PELK_STORAGE_STORAGE_ALLOC_H_
