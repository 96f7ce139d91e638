// Edit distance with unit costs (insertion, deletion, substitution) of two
// strings of 16-bit characters, compared as plain values.
//
// EditDistance is the one the library uses: the bit-parallel algorithm of
// Myers in Hyyrö's formulation with the shorter string as the pattern, one
// word operation per character of the longer string while the pattern fits
// a 64-bit word, and one per 64 pattern units beyond that.
// EditDistancePattern prepares one string for comparisons with many others.
// EditDistanceByRows is the plain dynamic programme, one byte per cell and
// one row at a time: the reference that tests check the fast path against
// and that the benchmark measures it against.
#ifndef PELK_SORV2_MATCHING_EDIT_DISTANCE_H_
#define PELK_SORV2_MATCHING_EDIT_DISTANCE_H_

#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "matching/pattern_masks.h"

namespace Pelk::Sorv2 {

// Longest string either function accepts: every distance fits a byte.
inline constexpr uint32_t kMaxEditDistanceLen = 255;

// REQUIRES: la, lb <= kMaxEditDistanceLen.
uint32_t EditDistance(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb);

// One string, the pattern, whose character masks are built once and then
// compared with many texts, as verification compares a query word with
// thousands of stored strings. Distance(text) is EditDistance(pattern, text).
//
// The object holds the masks by value (up to 17 KB for a pattern of more
// than 64 units): keep one per pattern, not one per text.
// The compiled form of the comparison (vector_isa.h) is the one active when
// the pattern is prepared: verification compares a word with so many short
// strings that asking for the form at every comparison cost more than some
// of the comparisons.
// Thread safety: const after construction; it keeps no reference to the
// pattern's characters.
class EditDistancePattern {
 public:
  // REQUIRES: pattern.size() <= kMaxEditDistanceLen.
  explicit EditDistancePattern(std::u16string_view pattern);

  // The edit distance of the pattern and `text` when it is at most `limit`;
  // otherwise some value above `limit`. The distance falls by at most one per
  // text character still to come, so the comparison stops as soon as it can
  // no longer come down to `limit`.
  uint32_t Distance(std::u16string_view text,
                    uint32_t limit = std::numeric_limits<uint32_t>::max()) const {
    return m_avx2 ? DistanceAvx2(text, limit) : DistanceBaseline(text, limit);
  }

 private:
  static constexpr uint32_t kMaxWords = (kMaxEditDistanceLen + 63) / 64;

  // Distance in the two compiled forms (vector_isa.h) and their one body.
  uint32_t DistanceAvx2(std::u16string_view text, uint32_t limit) const;
  uint32_t DistanceBaseline(std::u16string_view text, uint32_t limit) const;
  uint32_t DistanceIn(std::u16string_view text, uint32_t limit) const;

  uint32_t m_length;
  bool m_avx2;  // which compiled form Distance runs
  // By pattern: empty; at most 64 units below 256; at most 64 units; longer.
  std::variant<std::monostate, NarrowPatternMasks, PatternMasks<1, 128>,
               PatternMasks<kMaxWords, 512>>
      m_masks;
};

// The similarity of two strings `distance` edits apart, the longer of
// `longer` characters: with s = (longer - distance) / longer, the curve
// 1.625 s - 0.625 s^2 (evaluated as (-0.625 s) s + 1.625 s); 1.0 when both
// are empty.
inline double SimilarityOfDistance(uint32_t distance, uint32_t longer) {
  if (longer == 0) return 1.0;
  const double s = static_cast<double>(static_cast<int64_t>(longer) - distance) / longer;
  return (-0.625 * s) * s + 1.625 * s;
}

// REQUIRES: la, lb <= kMaxEditDistanceLen.
uint32_t EditDistanceByRows(const char16_t* a, uint32_t la, const char16_t* b, uint32_t lb);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_EDIT_DISTANCE_H_
