#include "module/word_verifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pelk/sorv2/matching/levenshtein.h"

namespace Pelk {
namespace Sorv2 {

WordVerifier::WordVerifier(std::u16string_view word, double threshold) : m_word(word) {
  // The similarity 1.625 s - 0.625 s^2 rises with s on [0, 1]; it reaches
  // the threshold from the smaller root of 0.625 s^2 - 1.625 s + t on.
  if (!(threshold > 0.0)) {
    m_unmatchedShare = -1.0;
  } else if (threshold >= 1.0) {
    m_unmatchedShare = 0.0;
  } else {
    m_unmatchedShare = 1.0 - (1.625 - std::sqrt(1.625 * 1.625 - 2.5 * threshold)) / 1.25;
  }
  m_table = !word.empty() && word.size() <= 64 &&
            std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 256; });
  if (!m_table) return;
  for (size_t i = 0; i < word.size(); ++i) m_positions[word[i]] |= uint64_t{1} << i;
}

uint32_t WordVerifier::DistanceLimit(size_t m) const {
  if (m_unmatchedShare < 0.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::floor(static_cast<double>(m) * m_unmatchedShare)) + 1;
}

double WordVerifier::Compare(std::u16string_view stored, bool stopBelowThreshold) const {
  const size_t m = std::max(stored.size(), m_word.size());
  if (!m_table || m > 255) {
    return Levenshtein::ComputeStrOvrlp(stored.data(), static_cast<int>(stored.size()),
                                        m_word.data(), static_cast<int>(m_word.size()));
  }
  // The distance falls by at most one per character still to come.
  const uint32_t limit = stopBelowThreshold ? DistanceLimit(m) : std::numeric_limits<uint32_t>::max();
  uint32_t remaining = static_cast<uint32_t>(stored.size());
  // Myers' bit-vector edit distance (Hyyro's formulation), the word as the
  // pattern and the stored string as the text.
  const uint64_t last = uint64_t{1} << (m_word.size() - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint32_t dist = static_cast<uint32_t>(m_word.size());
  for (const char16_t c : stored) {
    const uint64_t eq = c < 256 ? m_positions[c] : 0;
    const uint64_t d0 = (((eq & vp) + vp) ^ vp) | eq | vn;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = vp & d0;
    dist += (hp & last) != 0;
    dist -= (hn & last) != 0;
    hp = (hp << 1) | 1;
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
    --remaining;
    if (dist > limit && dist - limit > remaining) return 0.0;
  }
  const double s = static_cast<double>(m - dist) / static_cast<double>(m);
  return (-0.625 * s) * s + 1.625 * s;
}

}  // namespace Sorv2
}  // namespace Pelk
