#include "matching/edit_distance.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "matching/vector_isa.h"

namespace Pelk::Sorv2 {
namespace {

constexpr uint32_t kNoLimit = std::numeric_limits<uint32_t>::max();

bool AllBelow256(const char16_t* s, uint32_t len) {
  char16_t all = 0;
  for (uint32_t i = 0; i < len; ++i) all |= s[i];
  return all < 256;
}

// The masks table of OneShotNarrowMasks on the calling thread, all zero
// outside a comparison. Out of line, so that the compiler keeps the address
// in a register rather than recomputing it from the thread pointer for every
// text character.
[[gnu::noinline]] uint64_t* ThreadNarrowMasks() {
  static thread_local uint64_t masks[256] = {};
  return masks;
}

// NarrowPatternMasks for a single comparison, in the per-thread table: the
// destructor clears the entries this pattern set, which costs less than
// clearing 2 KB for every comparison.
class OneShotNarrowMasks {
 public:
  // REQUIRES: len <= 64; every pattern unit is below 256; no other object of
  // this class is alive on the thread.
  OneShotNarrowMasks(const char16_t* pattern, uint32_t len)
      : masks_(ThreadNarrowMasks()), pattern_(pattern), len_(len) {
    for (uint32_t i = 0; i < len; ++i) masks_[pattern[i]] |= uint64_t{1} << i;
  }
  ~OneShotNarrowMasks() {
    for (uint32_t i = 0; i < len_; ++i) masks_[pattern_[i]] = 0;
  }
  OneShotNarrowMasks(const OneShotNarrowMasks&) = delete;
  OneShotNarrowMasks& operator=(const OneShotNarrowMasks&) = delete;

  uint64_t Get(char16_t c) const { return c < 256 ? masks_[c] : 0; }

 private:
  uint64_t* masks_;
  const char16_t* pattern_;
  uint32_t len_;
};

// Myers' bit-vector algorithm (Hyyrö 2003): bit i of the vertical delta
// vectors vp/vn tells whether cell (i + 1, j) of the distance matrix is one
// more or one less than cell (i, j); one column of the matrix is advanced per
// text character, and the distance is tracked in the pattern's last row.
// `eqOf(c)` gives the positions of c in the pattern. Returns early, with the
// distance so far, once that exceeds `limit` by more than the characters
// still to come.
// REQUIRES: 1 <= m <= 64.
template <typename MaskOf>
SORV_KERNEL_INLINE uint32_t SingleWordDistance(uint32_t m, const char16_t* text, uint32_t n, uint32_t limit,
                            const MaskOf& eqOf) {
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
    if (dist > limit && dist - limit > n - 1 - j) return dist;
  }
  return dist;
}

// The same over a pattern of several words: each word passes the horizontal
// deltas of its top bit on to the next word, the first word gets the +1 of
// the top row.
// REQUIRES: 64 < m <= 64 * kWords.
template <uint32_t kWords, uint32_t kSlots>
SORV_KERNEL_INLINE uint32_t BlockedDistance(const PatternMasks<kWords, kSlots>& peq, uint32_t m, const char16_t* text,
                         uint32_t n, uint32_t limit) {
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
    if (dist > limit && dist - limit > n - 1 - j) return dist;
  }
  return dist;
}

}  // namespace

// Out of line, so that the narrow path of EditDistance keeps a small stack
// frame instead of one with room for the largest pattern.
[[gnu::noinline]] static uint32_t PreparedDistance(std::u16string_view pattern,
                                                   std::u16string_view text) {
  return EditDistancePattern(pattern).Distance(text);
}

EditDistancePattern::EditDistancePattern(std::u16string_view pattern)
    : m_length(static_cast<uint32_t>(pattern.size())),
      m_avx2(ActiveVectorIsa() == VectorIsa::kAvx2) {
  const char16_t* p = pattern.data();
  if (m_length == 0) return;
  if (m_length > 64) {
    m_masks.emplace<PatternMasks<kMaxWords, 512>>(p, m_length);
  } else if (AllBelow256(p, m_length)) {
    m_masks.emplace<NarrowPatternMasks>(p, m_length);
  } else {
    m_masks.emplace<PatternMasks<1, 128>>(p, m_length);
  }
}

SORV_KERNEL_INLINE uint32_t EditDistancePattern::DistanceIn(std::u16string_view text,
                                                             uint32_t limit) const {
  const char16_t* t = text.data();
  const uint32_t n = static_cast<uint32_t>(text.size());
  if (const auto* narrow = std::get_if<NarrowPatternMasks>(&m_masks)) {
    return SingleWordDistance(m_length, t, n, limit, [narrow](char16_t c) { return narrow->Get(c); });
  }
  if (const auto* wide = std::get_if<PatternMasks<1, 128>>(&m_masks)) {
    return SingleWordDistance(m_length, t, n, limit, [wide](char16_t c) {
      const uint64_t* masks = wide->Get(c);
      return masks ? masks[0] : 0;
    });
  }
  if (const auto* blocked = std::get_if<PatternMasks<kMaxWords, 512>>(&m_masks)) {
    return BlockedDistance(*blocked, m_length, t, n, limit);
  }
  return n;  // the empty pattern
}

SORV_AVX2_TARGET uint32_t EditDistancePattern::DistanceAvx2(std::u16string_view text,
                                                            uint32_t limit) const {
  return DistanceIn(text, limit);
}

uint32_t EditDistancePattern::DistanceBaseline(std::u16string_view text, uint32_t limit) const {
  return DistanceIn(text, limit);
}

uint32_t EditDistance(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb) {
  if (la > lb) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  if (la == 0) return lb;
  if (la <= 64 && AllBelow256(a, la)) {
    const OneShotNarrowMasks peq(a, la);
    return SingleWordDistance(la, b, lb, kNoLimit, [&peq](char16_t c) { return peq.Get(c); });
  }
  return PreparedDistance(std::u16string_view(a, la), std::u16string_view(b, lb));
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
