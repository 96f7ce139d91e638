/*
 * Throws the library's out-of-memory error with the caller's site as its text, empty for null.
 */
#include "pelk/sorv2/foundations/out_of_memory.h"

#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

void RaiseOutOfMemory(const char* site) {
  throw SorvException(eErrOutOfMemory, site == nullptr ? std::string() : std::string(site));
}

}  // namespace Pelk::Sorv2
