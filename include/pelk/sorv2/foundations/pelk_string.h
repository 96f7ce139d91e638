// Conversions of host strings: the counted-string stream form and the
// zero-terminated vector form. Offered to hosts; the library itself writes
// its strings with StreamHelper.
//
// Counted string: a ULong character count c; when c > 0, c + 1 UTF-16LE
// units follow (the characters and one zero unit); when c = 0, nothing.
#ifndef PELK_SORV2_FOUNDATIONS_PELK_STRING_H_
#define PELK_SORV2_FOUNDATIONS_PELK_STRING_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// Writes the counted string of `s` to `os`. `status` is 0 on success, 1 when
// the count could not be written (nothing else is), 2 when the characters
// could not. Never throws.
class PELK_SORV_API SavePelkString {
 public:
  SavePelkString(const std::u16string& s, std::ostream* os, int32_t& status);
};

// Reads a counted string into `s`, which is cleared first and stays empty
// when the count cannot be read, is 0, or the characters cannot be read in
// full; otherwise it receives the characters up to the first zero unit.
// Never throws, and never allocates beyond what the stream delivers.
class PELK_SORV_API LoadPelkString {
 public:
  LoadPelkString(std::u16string& s, std::istream* is);
};

class PELK_SORV_API Vec2PelkStringFt {
 public:
  // Sets `s` to the units of `v` up to its first zero (a missing
  // terminator is supplied).
  void Vec2PelkString(std::u16string& s, std::vector<char16_t> v);
};

class PELK_SORV_API PelkString2VecFt {
 public:
  // Fills `v` with the units of `s` followed by one zero unit, the form
  // that Vec2PelkString reads back.
  void PelkString2Vec(std::vector<char16_t>& v, const std::u16string& s);
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_PELK_STRING_H_
