// TextItem: one stored word string.
//
// The item owns a zero-terminated buffer of 16-bit units allocated with
// calloc, or no buffer at all for the empty string. Lengths are counted in
// units without the terminator. A record of the stream form is the 2-byte
// length followed by the units, low byte first, without terminator.
//
// Copying duplicates the characters, so two items never own one buffer.
#ifndef PELK_SORV2_STORAGE_TEXT_ITEM_H_
#define PELK_SORV2_STORAGE_TEXT_ITEM_H_

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API TextItem {
 public:
  TextItem();
  // A copy of the zero-terminated `s`; a null `s` gives the empty item.
  explicit TextItem(const char16_t* s);
  // Reads one record. Raises 502 for a failed or short read.
  explicit TextItem(std::istream* in);
  ~TextItem();

  TextItem(const TextItem& other);
  TextItem& operator=(const TextItem& other);
  TextItem(TextItem&& other) noexcept;
  TextItem& operator=(TextItem&& other) noexcept;

  uint32_t GetStrLen() const;
  // The item's own buffer (null for the empty item); *len = length.
  const char16_t* GetStrPtr(uint16_t* len) const;
  // A new zero-filled buffer of length + 1 units holding the string; the
  // caller releases it with free().
  char16_t* GetStrCopy(uint16_t* len) const;
  // Reads one record from `in` and returns a free()-able copy of it; the
  // item itself is unchanged.
  char16_t* GetStr(std::istream* in, uint16_t* len) const;

  // Write the record; return false. A failed write, or a string longer
  // than the 65535 units a record can describe, raises 501.
  bool Save(std::ostream* out) const;
  bool Save(FILE* f) const;

 private:
  char16_t* m_str;  // owned, calloc'ed; null for the empty string
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_TEXT_ITEM_H_
