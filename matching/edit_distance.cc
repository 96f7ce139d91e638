#include "matching/edit_distance.h"

#include <algorithm>
#include <utility>

namespace Pelk::Sorv2 {
namespace {

// For each distinct character of a pattern of at most 64 * kWords units, the
// bit masks of the positions where it occurs, 64 positions per word. Open
// addressing keeps the load at one half or less, so a lookup of a character
// that the pattern lacks usually ends at its home slot. Only used slots are
// ever read, which spares clearing the tables for every comparison.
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

// The masks of a pattern of at most 64 units that are all below 256, the
// common case of words in Latin scripts: a direct table, one load per text
// character. The table is per thread and all zero outside a comparison; the
// destructor clears the entries this pattern set, which costs less than
// clearing 2 KB for every comparison.
class NarrowPatternMasks {
 public:
  // REQUIRES: len <= 64; every pattern unit is below 256.
  NarrowPatternMasks(const char16_t* pattern, uint32_t len) : pattern_(pattern), len_(len) {
    for (uint32_t i = 0; i < len; ++i) t_masks[pattern[i]] |= uint64_t{1} << i;
  }
  ~NarrowPatternMasks() {
    for (uint32_t i = 0; i < len_; ++i) t_masks[pattern_[i]] = 0;
  }
  NarrowPatternMasks(const NarrowPatternMasks&) = delete;
  NarrowPatternMasks& operator=(const NarrowPatternMasks&) = delete;

  uint64_t Get(char16_t c) const { return c < 256 ? t_masks[c] : 0; }

 private:
  static thread_local uint64_t t_masks[256];
  const char16_t* pattern_;
  uint32_t len_;
};

thread_local uint64_t NarrowPatternMasks::t_masks[256] = {};

// Myers' bit-vector algorithm (Hyyrö 2003): bit i of the vertical delta
// vectors vp/vn tells whether cell (i + 1, j) of the distance matrix is one
// more or one less than cell (i, j); one column of the matrix is advanced per
// text character, and the distance is tracked in the pattern's last row.
// `eqOf(c)` gives the positions of c in the pattern.
// REQUIRES: 1 <= m <= 64.
template <typename MaskOf>
uint32_t SingleWordDistance(uint32_t m, const char16_t* text, uint32_t n, const MaskOf& eqOf) {
  const uint64_t last = uint64_t{1} << (m - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint32_t dist = m;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t eq = eqOf(text[j]);
    const uint64_t d0 = (((eq & vp) + vp) ^ vp) | eq | vn;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = vp & d0;
    dist += (hp & last) != 0;
    dist -= (hn & last) != 0;
    // The top row of a global distance grows by one per text character.
    hp = (hp << 1) | 1;
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
  }
  return dist;
}

// REQUIRES: 1 <= m <= 64.
uint32_t SingleWordDistance(const char16_t* pattern, uint32_t m, const char16_t* text, uint32_t n) {
  char16_t all = 0;
  for (uint32_t i = 0; i < m; ++i) all |= pattern[i];
  if (all < 256) {
    const NarrowPatternMasks peq(pattern, m);
    return SingleWordDistance(m, text, n, [&peq](char16_t c) { return peq.Get(c); });
  }
  const PatternMasks<1, 128> peq(pattern, m);
  return SingleWordDistance(m, text, n, [&peq](char16_t c) {
    const uint64_t* masks = peq.Get(c);
    return masks ? masks[0] : 0;
  });
}

// The same over a pattern of several words: each word passes the horizontal
// deltas of its top bit on to the next word, the first word gets the +1 of
// the top row.
// REQUIRES: 64 < m <= kMaxEditDistanceLen.
uint32_t BlockedDistance(const char16_t* pattern, uint32_t m, const char16_t* text, uint32_t n) {
  constexpr uint32_t kWords = (kMaxEditDistanceLen + 63) / 64;
  const PatternMasks<kWords, 512> peq(pattern, m);
  const uint32_t words = (m + 63) / 64;
  const uint64_t last = uint64_t{1} << ((m - 1) % 64);
  uint64_t vp[kWords];
  uint64_t vn[kWords];
  std::fill_n(vp, kWords, ~uint64_t{0});
  std::fill_n(vn, kWords, 0);
  uint32_t dist = m;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t* masks = peq.Get(text[j]);
    uint64_t hpCarry = 1;
    uint64_t hnCarry = 0;
    for (uint32_t w = 0; w < words; ++w) {
      const uint64_t eq = (masks ? masks[w] : 0) | hnCarry;
      const uint64_t d0 = (((eq & vp[w]) + vp[w]) ^ vp[w]) | eq | vn[w];
      uint64_t hp = vn[w] | ~(d0 | vp[w]);
      uint64_t hn = vp[w] & d0;
      const uint64_t hpIn = hpCarry;
      const uint64_t hnIn = hnCarry;
      if (w + 1 < words) {
        hpCarry = hp >> 63;
        hnCarry = hn >> 63;
      } else {
        dist += (hp & last) != 0;
        dist -= (hn & last) != 0;
      }
      hp = (hp << 1) | hpIn;
      hn = (hn << 1) | hnIn;
      vp[w] = hn | ~(d0 | hp);
      vn[w] = hp & d0;
    }
  }
  return dist;
}

}  // namespace

uint32_t EditDistance(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb) {
  if (la > lb) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  if (la == 0) return lb;
  if (la <= 64) return SingleWordDistance(a, la, b, lb);
  return BlockedDistance(a, la, b, lb);
}

uint32_t EditDistanceByRows(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb) {
  // row[i] holds the distance of a[0 .. i) to the prefix of b done so far;
  // no value exceeds the longer length, so a byte holds each.
  uint8_t row[kMaxEditDistanceLen + 1];
  for (uint32_t i = 0; i <= la; ++i) row[i] = static_cast<uint8_t>(i);
  for (uint32_t j = 1; j <= lb; ++j) {
    uint32_t diag = row[0];
    row[0] = static_cast<uint8_t>(j);
    for (uint32_t i = 1; i <= la; ++i) {
      const uint32_t up = row[i];
      const uint32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[i] = static_cast<uint8_t>(std::min({diag + cost, row[i - 1] + 1u, up + 1}));
      diag = up;
    }
  }
  return row[la];
}

}  // namespace Pelk::Sorv2
