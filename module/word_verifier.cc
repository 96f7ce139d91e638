#include "module/word_verifier.h"

#include <algorithm>

#include "pelk/sorv2/matching/levenshtein.h"

namespace Pelk {
namespace Sorv2 {

WordVerifier::WordVerifier(std::u16string_view word) : m_word(word) {
  m_table = !word.empty() && word.size() <= 64 &&
            std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 256; });
  if (!m_table) return;
  for (size_t i = 0; i < word.size(); ++i) m_positions[word[i]] |= uint64_t{1} << i;
}

double WordVerifier::Similarity(std::u16string_view stored) const {
  const size_t m = std::max(stored.size(), m_word.size());
  if (!m_table || m > 255) {
    return Levenshtein::ComputeStrOvrlp(stored.data(), static_cast<int>(stored.size()),
                                        m_word.data(), static_cast<int>(m_word.size()));
  }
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
  }
  const double s = static_cast<double>(m - dist) / static_cast<double>(m);
  return (-0.625 * s) * s + 1.625 * s;
}

}  // namespace Sorv2
}  // namespace Pelk
