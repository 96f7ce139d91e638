// Running out of memory, reported one way.
//
// An allocation that the library cannot have raises SorvException with
// code 5 (eErrOutOfMemory) through RaiseOutOfMemory, and the database's and
// the host-facing calls pass every std::bad_alloc of their work through
// OrOutOfMemory, so that it reaches their caller as that error too (inside a
// piece of a search it becomes the task failure that carries its text). The
// sites that callers know by a location tag ("[362]", "[363]", "[369]",
// "[1006]", "[1007]", "[2654]") pass it as the argument, every other site
// none. A host catching BaseException or SorvException sees the same code
// and tag.
#ifndef PELK_SORV2_FOUNDATIONS_OUT_OF_MEMORY_H_
#define PELK_SORV2_FOUNDATIONS_OUT_OF_MEMORY_H_

#include <new>
#include <utility>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

[[noreturn]] PELK_SORV_API void RaiseOutOfMemory(const char* site = nullptr);

// Returns what `make` returns; a std::bad_alloc escaping it is raised as
// RaiseOutOfMemory(site).
template <typename Make>
decltype(auto) OrOutOfMemory(Make&& make, const char* site = nullptr) {
  try {
    return std::forward<Make>(make)();
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory(site);
  }
}

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_OUT_OF_MEMORY_H_
