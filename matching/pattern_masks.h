// Character masks of an edit-distance pattern: for each character, the bit
// set of the pattern positions where it occurs, 64 positions per word. The
// bit-parallel edit distance reads one mask per text character, so the
// lookup is its inner cost; each table below serves one shape of pattern.
//
// Thread safety: const after construction.
#ifndef PELK_SORV2_MATCHING_PATTERN_MASKS_H_
#define PELK_SORV2_MATCHING_PATTERN_MASKS_H_

#include <algorithm>
#include <array>
#include <cstdint>

namespace Pelk::Sorv2 {

// Any pattern of at most 64 * kWords units. Open addressing keeps the load
// at one half or less, so a lookup of a character that the pattern lacks
// usually ends at its home slot. Only used slots are ever read, which spares
// clearing the tables on construction.
template <uint32_t kWords, uint32_t kSlots>
class PatternMasks {
  static_assert((kSlots & (kSlots - 1)) == 0 && kSlots >= 2 * 64 * kWords);

 public:
  // REQUIRES: len <= 64 * kWords.
  PatternMasks(const char16_t* pattern, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) Claim(pattern[i])[i / 64] |= uint64_t{1} << (i % 64);
  }

  // The masks of c, or null when the pattern lacks it.
  const uint64_t* Get(char16_t c) const {
    for (uint32_t h = Home(c);; h = (h + 1) & kSlotMask) {
      if (!IsUsed(h)) return nullptr;
      if (keys_[h] == c) return masks_[h];
    }
  }

 private:
  static constexpr uint32_t kSlotMask = kSlots - 1;

  // Folds the high bits in, so that characters of one script block that
  // differ only in their high bits still spread; ASCII maps to itself.
  static uint32_t Home(char16_t c) { return (c ^ (c >> 7)) & kSlotMask; }

  bool IsUsed(uint32_t h) const { return (used_[h / 64] >> (h % 64)) & 1; }

  uint64_t* Claim(char16_t c) {
    uint32_t h = Home(c);
    while (IsUsed(h) && keys_[h] != c) h = (h + 1) & kSlotMask;
    if (!IsUsed(h)) {
      used_[h / 64] |= uint64_t{1} << (h % 64);
      keys_[h] = c;
      std::fill_n(masks_[h], kWords, 0);
    }
    return masks_[h];
  }

  uint64_t used_[kSlots / 64] = {};
  char16_t keys_[kSlots];           // valid where used_ has the bit set
  uint64_t masks_[kSlots][kWords];  // valid where used_ has the bit set
};

// A pattern of at most 64 units that are all below 256, the common case of
// words in Latin scripts: a direct table, one load per text character.
// Clearing the 2 KB table on construction pays off over many comparisons.
class NarrowPatternMasks {
 public:
  // REQUIRES: len <= 64; every pattern unit is below 256.
  NarrowPatternMasks(const char16_t* pattern, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) masks_[pattern[i]] |= uint64_t{1} << i;
  }

  uint64_t Get(char16_t c) const { return c < 256 ? masks_[c] : 0; }

 private:
  std::array<uint64_t, 256> masks_{};
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_PATTERN_MASKS_H_
