// RWIndex_t: one word occurrence of a module, packed into 32 bits.
//
// Bits 0-8 hold the word's index within its record (0 ... 511), bits 9-31
// the record's index within its module (0 ... 8,388,607):
//   value = word index + record index * 512.
// A value is made only after ValidateRWIndexArgs accepted both indexes.
#ifndef PELK_SORV2_STORAGE_RW_INDEX_H_
#define PELK_SORV2_STORAGE_RW_INDEX_H_

#include <cstdint>

namespace Pelk::Sorv2 {

using RWIndex_t = uint32_t;

inline constexpr uint32_t kRWIndexWordBits = 9;
inline constexpr uint32_t kRWIndexWordMask = 0x1FF;

inline constexpr uint32_t RWIndexRecord(RWIndex_t rw) { return rw >> kRWIndexWordBits; }
inline constexpr uint32_t RWIndexWord(RWIndex_t rw) { return rw & kRWIndexWordMask; }

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_RW_INDEX_H_
