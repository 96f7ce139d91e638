#include "module/word_verifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Pelk {
namespace Sorv2 {

WordVerifier::WordVerifier(std::u16string_view word, double threshold) : m_wordLength(word.size()) {
  // The similarity 1.625 s - 0.625 s^2 rises with s on [0, 1]; it reaches
  // the threshold from the smaller root of 0.625 s^2 - 1.625 s + t on.
  if (!(threshold > 0.0)) {
    m_unmatchedShare = -1.0;
  } else if (threshold >= 1.0) {
    m_unmatchedShare = 0.0;
  } else {
    m_unmatchedShare = 1.0 - (1.625 - std::sqrt(1.625 * 1.625 - 2.5 * threshold)) / 1.25;
  }
  if (word.size() <= kMaxEditDistanceLen) m_pattern.emplace(word);
}

uint32_t WordVerifier::DistanceLimit(size_t m) const {
  if (m_unmatchedShare < 0.0) return std::numeric_limits<uint32_t>::max();
  // The product is not negative, so truncating it is its floor; std::floor
  // would cost a dozen instructions per comparison on CPUs without SSE4.1's
  // rounding instruction, which the portable build must assume.
  return static_cast<uint32_t>(static_cast<double>(m) * m_unmatchedShare) + 1;
}

double WordVerifier::Compare(std::u16string_view stored, bool stopBelowThreshold) const {
  const size_t m = std::max(stored.size(), m_wordLength);
  if (m > kMaxEditDistanceLen) return 0.0;
  if (m == 0) return 1.0;  // two empty strings are equal
  const uint32_t limit = stopBelowThreshold ? DistanceLimit(m) : std::numeric_limits<uint32_t>::max();
  const uint32_t dist = m_pattern->Distance(stored, limit);
  if (dist > limit) return 0.0;
  const double s = static_cast<double>(m - dist) / static_cast<double>(m);
  return (-0.625 * s) * s + 1.625 * s;
}

}  // namespace Sorv2
}  // namespace Pelk
