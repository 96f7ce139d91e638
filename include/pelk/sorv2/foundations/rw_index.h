// RWIndex_t: one word occurrence of a module, packed into 32 bits, with the
// limits of its two parts. Every packing and unpacking goes through this
// unit.
//
// Bits 0-8 hold the word's index within its record (0 ... 511), bits 9-31
// the record's index within its module (0 ... 8,388,607):
//   value = word index + record index * 512.
// A value is made only after ValidateRWIndexArgs accepted both indexes.
#ifndef PELK_SORV2_FOUNDATIONS_RW_INDEX_H_
#define PELK_SORV2_FOUNDATIONS_RW_INDEX_H_

#include <cstdint>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

using RWIndex_t = uint32_t;

inline constexpr uint32_t kRWIndexWordBits = 9;
inline constexpr uint32_t kRWIndexWordMask = 0x1FF;
// Word indexes a record can have.
inline constexpr uint32_t kRWIndexWordLimit = kRWIndexWordMask + 1;

// Largest word index within a record and record index within a module that
// fit a packed RWIndex_t (9 and 23 bits).
inline constexpr uint32_t kMaxWordIndex = kRWIndexWordMask;
inline constexpr uint32_t kMaxRecordIndex = 0x7FFFFF;

inline constexpr uint32_t RWIndexRecord(RWIndex_t rw) { return rw >> kRWIndexWordBits; }
inline constexpr uint32_t RWIndexWord(RWIndex_t rw) { return rw & kRWIndexWordMask; }
// REQUIRES: record <= kMaxRecordIndex, word <= kMaxWordIndex.
inline constexpr RWIndex_t MakeRWIndex(uint32_t record, uint32_t word) {
  return (record << kRWIndexWordBits) | word;
}

// Returns when both indexes fit a packed record/word index; otherwise throws
// BaseException code 1, naming the word index first when both are too high.
PELK_SORV_API void ValidateRWIndexArgs(uint32_t wordIndex, uint32_t recordIndex);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_RW_INDEX_H_
