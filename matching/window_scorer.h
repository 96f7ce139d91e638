// WindowScorer: the detailed score of the candidate rows of one block of
// rows against one query.
//
// For query pair j (j = 0 ... L) the engine writes the pair word x_j, the
// rows holding all three codes of that pair, to position j + 3 of the work
// array; positions 2 and L + 4 hold all ones (the string's two ends always
// match) and every other position is zero. A row's flag sequence is read
// through windows of five positions, i + 2 ... i + 6 for i = 0 ... L, as the
// pattern p4 p3 p2 p1 p0. A window is credited with Base when its pair is
// present (p3) or when its pair is missing but the one before is present,
// the one after is missing and one of the next two is present
// (p4 & ~p2 & (p1 | p0)): one changed character removes two neighbouring
// pairs and costs only one window. That is the weight table
//   Base for the patterns 8 ... 15, 17, 18, 19, 24 ... 31, else 0,
// evaluated for 64 rows per word operation.
//
// The score of a row with c credited windows in a bank with length factor
// lf is floor(c * Base * 100 / (Base * (L + 1)) * lf); it only grows with c,
// so a bank's table of scores also gives the fewest windows that pass.
//
// Both all-ones positions are set once and never overwritten, and every
// pair position is rewritten for every block, so a row's score does not
// depend on where in its bank it lies. The array has room for position
// L + 7 of a 64-character query.
//
// Thread safety: a scorer is a work object of one query in one thread.
#ifndef PELK_SORV2_MATCHING_WINDOW_SCORER_H_
#define PELK_SORV2_MATCHING_WINDOW_SCORER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matching/sliced_counter.h"
#include "pelk/sorv2/foundations/res_item.h"

// 32-byte vectors pass between always-inlined functions (sliced_counter.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Pelk::Sorv2 {

template <typename W, size_t Lanes>
class WindowScorer {
 public:
  static constexpr uint32_t kMaxQueryLen = 64;
  static constexpr uint32_t kPositions = kMaxQueryLen + 8;  // 0 ... L + 7

  // REQUIRES: queryLen <= kMaxQueryLen.
  WindowScorer(uint32_t base, uint32_t queryLen)
      : m_work{}, m_base(base), m_len(queryLen), m_scoreOf{}, m_minCredits(0) {
    for (size_t l = 0; l < Lanes; ++l) {
      m_work[2][l] = ~W{0};
      m_work[queryLen + 4][l] = ~W{0};
    }
  }

  WindowScorer(const WindowScorer&) = delete;
  WindowScorer& operator=(const WindowScorer&) = delete;

  // The lanes of pair word x_j. REQUIRES: j <= L.
  SORV_KERNEL_INLINE W* Pair(uint32_t j) { return m_work[j + 3]; }

  // Prepares the score table of a bank whose rows get the length factor
  // `lengthFactor`; rows scoring below `minScore` are never reported.
  // REQUIRES: 0 <= lengthFactor <= 1.
  void SetBank(double lengthFactor, uint8_t minScore) {
    const uint32_t windows = m_len + 1;
    const double denominator = static_cast<double>(m_base * windows);
    m_minCredits = windows + 1;
    for (uint32_t c = windows + 1; c-- > 0;) {
      const uint32_t sum = c * m_base;
      // 0 ... 100, so converting truncates to the floor, which costs less
      // than std::floor on CPUs without SSE4.1 (the portable build).
      m_scoreOf[c] = static_cast<uint8_t>(static_cast<double>(sum * 100) / denominator * lengthFactor);
      if (m_scoreOf[c] >= minScore) m_minCredits = c;
    }
  }

  // False when not even a row with every window credited reaches minScore.
  bool CanPass() const { return m_minCredits <= m_len + 1; }

  // Appends (id, score) for every row of `candidates` whose score reaches
  // minScore, lane by lane and row by row. ids[l * 64 + r] is the id of row
  // r of lane l. REQUIRES: Planes == PlanesFor(L + 1).
  template <uint32_t Planes>
  SORV_KERNEL_INLINE void Score(const W* candidates, const uint32_t* ids, std::vector<ResItem>& results) const {
    using Vec = WordVector<W>;
    using V = typename Vec::Type;
    SlicedCounter<W, Lanes, Planes> credits;
    for (size_t o = 0; o < Lanes; o += Vec::kWords) {
      const V rows = Vec::Load(candidates + o);
      if (!Vec::Any(rows)) continue;
      for (uint32_t i = 0; i <= m_len; ++i) {
        const V p4 = Vec::Load(m_work[i + 2] + o);
        const V p3 = Vec::Load(m_work[i + 3] + o);
        const V p2 = Vec::Load(m_work[i + 4] + o);
        const V p1 = Vec::Load(m_work[i + 5] + o);
        const V p0 = Vec::Load(m_work[i + 6] + o);
        credits.Add(o / Vec::kWords, (p3 | (p4 & ~p2 & (p1 | p0))) & rows);
      }
    }
    W passed[Lanes];
    credits.AtLeast(m_minCredits, passed);
    constexpr uint32_t kBits = sizeof(W) * 8;
    for (size_t l = 0; l < Lanes; ++l) {
      for (W rows = passed[l] & candidates[l]; rows != 0; rows &= rows - 1) {
        const uint32_t r = static_cast<uint32_t>(std::countr_zero(rows));
        results.emplace_back(ids[l * kBits + r], m_scoreOf[credits.Count(l, r)]);
      }
    }
  }

 private:
  W m_work[kPositions][Lanes];
  uint32_t m_base;
  uint32_t m_len;                        // L, the coded query length
  uint8_t m_scoreOf[kMaxQueryLen + 2];   // score by credited windows
  uint32_t m_minCredits;                 // fewest credited windows that pass
};

}  // namespace Pelk::Sorv2

#pragma GCC diagnostic pop

#endif  // PELK_SORV2_MATCHING_WINDOW_SCORER_H_
