/*
 * Throws an invalid-argument error for a word or record index above its limit; the limits
 * themselves are allowed, and the word index is checked first.
 */
#include "pelk/sorv2/foundations/rw_index.h"

#include "pelk/base.h"

namespace Pelk::Sorv2 {

void ValidateRWIndexArgs(uint32_t wordIndex, uint32_t recordIndex) {
  if (wordIndex > kMaxWordIndex) {
    throw BaseException(eErrInvalidArgument, "Word index too high, too many words in record line.");
  }
  if (recordIndex > kMaxRecordIndex) {
    throw BaseException(eErrInvalidArgument, "Record index too high, too many records in module.");
  }
}

}  // namespace Pelk::Sorv2
