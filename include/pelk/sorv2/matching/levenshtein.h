// Levenshtein similarity of two strings of 16-bit characters.
//
// The similarity maps the edit distance d of two strings (unit cost for an
// insertion, a deletion and a substitution; no transposition step) to
// [0.0, 1.0]: with m the longer length and s = (m - d) / m it is
// (-0.625 * s) * s + 1.625 * s, a curve that lifts middle values
// (s = 0.5 gives 0.65625, s = 0.8 gives 0.9). Characters compare as plain
// 16-bit values, without case or accent folding.
//
// Thread safety: the class has no state; every operation is static and may
// run in any number of threads at once.
#ifndef PELK_SORV2_MATCHING_LEVENSHTEIN_H_
#define PELK_SORV2_MATCHING_LEVENSHTEIN_H_

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API Levenshtein {
 public:
  Levenshtein() = default;
  Levenshtein(const Levenshtein&) = default;
  Levenshtein& operator=(const Levenshtein&) = default;
  virtual ~Levenshtein();

  // Similarity of a[0 .. la) and b[0 .. lb); neither needs a terminator.
  // A pair whose longer string has more than 255 units gives 0.0 without
  // being compared; two empty strings give 1.0. Symmetric in its arguments.
  // REQUIRES: la >= 0, lb >= 0; a (b) points to la (lb) readable units.
  static double ComputeStrOvrlp(const char16_t* a, int la, const char16_t* b, int lb);

  // The same for two zero-terminated strings; nothing after a terminator is
  // read.
  // REQUIRES: a and b are not null.
  static double ComputeStrOvrlp(const char16_t* a, const char16_t* b);
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_LEVENSHTEIN_H_
