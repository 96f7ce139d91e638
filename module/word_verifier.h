// WordVerifier: the Levenshtein similarity of one query word against many
// stored strings.
//
// Verification compares a query word with up to thousands of candidate
// strings. The word is the pattern of the bit-parallel edit distance, so its
// character masks are built once per word instead of once per comparison.
// The edit distance is symmetric, so the similarity is exactly
// Levenshtein::ComputeStrOvrlp's.
//
// Thread safety: an object is used by one thread.
#ifndef PELK_SORV2_MODULE_WORD_VERIFIER_H_
#define PELK_SORV2_MODULE_WORD_VERIFIER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "matching/edit_distance.h"

namespace Pelk {
namespace Sorv2 {

class WordVerifier {
 public:
  explicit WordVerifier(std::u16string_view word, double threshold = 0.0);

  // Levenshtein::ComputeStrOvrlp(stored, word).
  double Similarity(std::u16string_view stored) const { return Compare(stored, false); }

  // The same when it reaches the threshold given at construction; otherwise
  // some value below the threshold. Stops comparing as soon as the distance
  // cannot come down far enough any more.
  double SimilarityIfAtLeastThreshold(std::u16string_view stored) const {
    return Compare(stored, true);
  }

 private:
  double Compare(std::u16string_view stored, bool stopBelowThreshold) const;
  // The largest edit distance that may still reach the threshold between
  // strings whose longer one has `m` units, with one unit to spare for
  // rounding.
  uint32_t DistanceLimit(size_t m) const;

  size_t m_wordLength;
  // 1 - the least share of matched characters whose similarity reaches the
  // threshold; negative when every similarity does.
  double m_unmatchedShare;
  // Empty for a word too long to compare: its similarity is always 0.
  std::optional<EditDistancePattern> m_pattern;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_WORD_VERIFIER_H_
