#include "matching/edit_distance.h"

#include <algorithm>
#include <utility>

namespace Pelk::Sorv2 {
namespace {

// For each distinct character of a pattern of at most 64 units, the bit mask
// of the positions where it occurs. Open addressing over 128 slots keeps the
// load at one half or less, so a lookup of a character that the pattern
// lacks usually ends at its home slot. Only used slots are ever read, which
// spares clearing the tables for every comparison.
class PatternMasks {
 public:
  // REQUIRES: len <= 64.
  PatternMasks(const char16_t* pattern, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) *Claim(pattern[i]) |= uint64_t{1} << i;
  }

  uint64_t Get(char16_t c) const {
    for (uint32_t h = Home(c);; h = (h + 1) & kSlotMask) {
      if (!IsUsed(h)) return 0;
      if (keys_[h] == c) return masks_[h];
    }
  }

 private:
  static constexpr uint32_t kSlotMask = 127;

  // Folds the high bits in, so that characters of one script block that
  // differ only above bit 6 still spread; ASCII maps to itself.
  static uint32_t Home(char16_t c) { return (c ^ (c >> 7)) & kSlotMask; }

  bool IsUsed(uint32_t h) const { return (used_[h >> 6] >> (h & 63)) & 1; }

  uint64_t* Claim(char16_t c) {
    uint32_t h = Home(c);
    while (IsUsed(h) && keys_[h] != c) h = (h + 1) & kSlotMask;
    if (!IsUsed(h)) {
      used_[h >> 6] |= uint64_t{1} << (h & 63);
      keys_[h] = c;
      masks_[h] = 0;
    }
    return &masks_[h];
  }

  uint64_t used_[2] = {0, 0};
  char16_t keys_[kSlotMask + 1];   // valid where used_ has the bit set
  uint64_t masks_[kSlotMask + 1];  // valid where used_ has the bit set
};

// Myers' bit-vector algorithm (Hyyrö 2003): bit i of the vertical delta
// vectors vp/vn tells whether cell (i + 1, j) of the distance matrix is one
// more or one less than cell (i, j); one column of the matrix is advanced per
// text character, and the distance is tracked in the pattern's last row.
// REQUIRES: 1 <= m <= 64.
uint32_t BitParallelDistance(const char16_t* pattern, uint32_t m, const char16_t* text,
                             uint32_t n) {
  const PatternMasks peq(pattern, m);
  const uint64_t last = uint64_t{1} << (m - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint32_t dist = m;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t eq = peq.Get(text[j]);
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

}  // namespace

uint32_t EditDistance(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb) {
  if (la > lb) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  if (la == 0) return lb;
  if (la <= 64) return BitParallelDistance(a, la, b, lb);
  return EditDistanceByRows(a, la, b, lb);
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
