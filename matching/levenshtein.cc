/*
 * Scores two UTF-16 strings by handing their edit distance and the longer length to
 * SimilarityOfDistance, with 0.0 for strings above kMaxEditDistanceLen.
 */
#include "pelk/sorv2/matching/levenshtein.h"

#include <algorithm>
#include <string>

#include "matching/edit_distance.h"

namespace Pelk::Sorv2 {

Levenshtein::~Levenshtein() = default;

double Levenshtein::ComputeStrOvrlp(const char16_t* a, int la, const char16_t* b, int lb) {
  const int m = std::max(la, lb);
  if (m > static_cast<int>(kMaxEditDistanceLen)) return 0.0;
  if (m == 0) return 1.0;  // two empty strings are equal
  const uint32_t d = EditDistance(a, static_cast<uint32_t>(la), b, static_cast<uint32_t>(lb));
  return SimilarityOfDistance(d, static_cast<uint32_t>(m));
}

double Levenshtein::ComputeStrOvrlp(const char16_t* a, const char16_t* b) {
  const size_t la = std::char_traits<char16_t>::length(a);
  const size_t lb = std::char_traits<char16_t>::length(b);
  // Checked while the lengths are still size_t, because the casts to int below could turn a huge
  // length into a small or negative one.
  if (la > kMaxEditDistanceLen || lb > kMaxEditDistanceLen) return 0.0;
  return ComputeStrOvrlp(a, static_cast<int>(la), b, static_cast<int>(lb));
}

}  // namespace Pelk::Sorv2
