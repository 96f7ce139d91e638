// String types of stored and query words, and the classification that
// assigns one to a word given without a type.
#ifndef PELK_SORV2_FOUNDATIONS_STR_TYPE_H_
#define PELK_SORV2_FOUNDATIONS_STR_TYPE_H_

#include <cstdint>
#include <string_view>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// Passed and stored as a 32-bit value. 4, 5, 6 and 10 are valid values that
// a caller may give (the search treats 6 as exact-only) but the
// classification never produces.
enum eStrType : int32_t {
  eStrNotGiven = 0,      // classify with GetStrType
  eStrShort = 1,         // shorter than the minimum length
  eStrDigits = 2,        // digits only
  eStrNumber = 3,        // digits with + - , .
  eStrType4 = 4,
  eStrType5 = 5,
  eStrType6 = 6,
  eStrText = 7,          // letters and punctuation only
  eStrCode = 8,          // a digit, with letters, ' _ - and digits
  eStrRepeated = 9,      // one non-letter, non-digit, non-punctuation repeated
  eStrType10 = 10,
  eStrTag = 11,          // <...> holding more than letters and punctuation
  eStrClosingTag = 12,   // as 11, with '/' second
  eStrEmptyOrLong = 13,  // empty, or 255 units and longer
  eStrOther = 14,
};

// Classifies `s` (16-bit units) with the rules tested in this order:
// empty or 255+ units -> 13; shorter than `minLen` -> 1; digits only -> 2;
// digits and + - , . -> 3; a digit and otherwise only ' _ - digits letters
// -> 8; letters and punctuation -> 7; one repeated character that is no
// letter or digit -> 9; <...> -> 12 with '/' second, else 11; else 14.
// Letters, digits and punctuation are those of the "C.UTF-8" locale,
// whatever the process locale is. Thread-safe.
PELK_SORV_API eStrType GetStrType(std::u16string_view s, uint32_t minLen);

// The character classes used by GetStrType, for one 16-bit unit.
PELK_SORV_API bool IsLetterUnit(char16_t c);
PELK_SORV_API bool IsDigitUnit(char16_t c);
PELK_SORV_API bool IsPunctUnit(char16_t c);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_STR_TYPE_H_
