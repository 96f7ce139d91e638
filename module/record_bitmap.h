// RecordBitmap: the records that hold one stored string, a bit per record,
// and where in the string's occurrence list each block of 64 records
// begins.
//
// A search that needs a frequent string's occurrences only in the records
// it has marked reads the bitmap a 64-record block at a time beside its
// marks instead of testing a mark per occurrence, and finds the
// occurrences of the records both hold from their block's start: by
// counting the bits below when every record holds the string once (the
// list then has one occurrence per bit), by a short scan of the block's
// occurrences otherwise.
//
// Thread safety: immutable after construction; any number of threads may
// read.
#ifndef PELK_SORV2_MODULE_RECORD_BITMAP_H_
#define PELK_SORV2_MODULE_RECORD_BITMAP_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pelk/sorv2/foundations/rw_index.h"

namespace Pelk {
namespace Sorv2 {

struct RecordBitmap {
  // Bit r % 64 of word r / 64: record r holds the string.
  std::vector<uint64_t> bits;
  // starts[b]: the index in the list of the first occurrence of a record of
  // block b or a later one; one entry more than blocks, the list's size.
  std::vector<uint32_t> starts;

  // The bitmap of `list` over a module of `records` records; none unless
  // the list ascends and names only records below `records`.
  static std::optional<RecordBitmap> Of(std::span<const RWIndex_t> list, uint32_t records);

  // Blocks of 64 records of `records` records.
  static size_t Blocks(uint32_t records) { return (size_t{records} + 63) / 64; }

  // True when every record holds the string once: then the occurrence of
  // record 64 b + bit lies at OnceIndex(b, bit), and otherwise among the
  // occurrences [starts[b], starts[b + 1]).
  bool oncePerRecord = true;

  // REQUIRES: oncePerRecord and the record's bit is set.
  // With kByInstruction the bits are counted by the CPU's POPCNT: for a
  // caller compiled for it (see HasBitCountInstruction), into which this
  // is inlined; elsewhere the count calls a library function.
  template <bool kByInstruction = false>
  size_t OnceIndex(size_t b, unsigned bit) const {
    const uint64_t below = bits[b] & ((uint64_t{1} << bit) - 1);
    return starts[b] + (kByInstruction ? static_cast<unsigned>(__builtin_popcountll(below))
                                       : BitCount(below));
  }

  // Whether this CPU has the POPCNT instruction, which a build for any
  // x86-64 CPU may not use unasked.
  static bool HasBitCountInstruction();

  // The set bits of `word`. A build for any x86-64 CPU has no POPCNT
  // instruction, and std::popcount there calls a library function.
  static unsigned BitCount(uint64_t word) {
#ifdef __POPCNT__
    return static_cast<unsigned>(std::popcount(word));
#else
    word -= (word >> 1) & 0x5555555555555555;
    word = (word & 0x3333333333333333) + ((word >> 2) & 0x3333333333333333);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((word * 0x0101010101010101) >> 56);
#endif
  }

  size_t Bytes() const {
    return bits.size() * sizeof(uint64_t) + starts.size() * sizeof(uint32_t);
  }
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_BITMAP_H_
