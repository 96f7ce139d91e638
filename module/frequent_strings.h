// FrequentStrings: record bitmaps of the strings of a fixed module that
// occur often enough to make a query word frequent (FrequentOccurrences),
// and for every string the most times one record holds it.
//
// A search that walks its frequent words apart (frequent_word_search.cc)
// looks, for each frequent string, only at the records that its rare words
// marked; with a string's bitmap it does so 64 records at a time instead of
// one occurrence at a time. How often one record holds a string bounds
// the candidates of the records that frequent words alone find, before
// they are counted. Both are built once per module from its fixed field
// store and never stored.
//
// Memory: a bitmap takes 12 bytes per 64 records of the module. The
// longest lists get one first, and together the bitmaps take at most a
// byte per occurrence of the module's lists (a quarter of the lists' own
// size); strings beyond that keep being walked. The most per record
// takes a byte per string.
//
// Thread safety: immutable after construction; any number of threads may
// read.
#ifndef PELK_SORV2_MODULE_FREQUENT_STRINGS_H_
#define PELK_SORV2_MODULE_FREQUENT_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/record_bitmap.h"

namespace Pelk {
namespace Sorv2 {

class FieldStore;

class FrequentStrings {
 public:
  // The bitmaps of the frequent strings of `fields`, a module of `records`
  // records. REQUIRES: the store is fixed (in memory) and does not change
  // afterwards.
  static std::unique_ptr<const FrequentStrings> Build(const FieldStore& fields, uint32_t records);

  // The bitmap of `textID`, or null when the string has none.
  const RecordBitmap* Of(uint32_t textID) const;
  // The most occurrences of `textID` that one record holds, up to 255; 0
  // for a text ID beyond the module's strings.
  uint32_t MostPerRecord(uint32_t textID) const {
    return textID < m_mostPerRecord.size() ? m_mostPerRecord[textID] : 0;
  }
  // The bytes the bitmaps take.
  size_t Bytes() const { return m_bytes; }

 private:
  FrequentStrings() = default;

  std::vector<uint32_t> m_textIDs;  // ascending
  std::vector<RecordBitmap> m_bitmaps;  // of m_textIDs[i]
  size_t m_bytes = 0;
  std::vector<uint8_t> m_mostPerRecord;  // by text ID
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_FREQUENT_STRINGS_H_
