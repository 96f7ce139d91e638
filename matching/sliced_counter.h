// SlicedCounter: one small counter per row for `Lanes` words of rows at a
// time, kept as bit planes.
//
// Plane k holds bit k of every row's counter, so adding a word of row flags
// is a ripple-carry chain of one AND and one XOR per plane, and comparing
// all counters with a constant is a handful of word operations; a row's
// count is unpacked only when somebody asks for it. Lane l of every plane
// covers the rows of word l of the block being counted. Every loop runs over
// the lanes, which the compiler turns into vector operations.
//
// Only the planes a count up to `maxCount` needs are touched; counts above
// 2^planes - 1 would wrap, so callers never add more than maxCount words.
//
// Thread safety: a counter is a work object of one thread.
#ifndef PELK_SORV2_MATCHING_SLICED_COUNTER_H_
#define PELK_SORV2_MATCHING_SLICED_COUNTER_H_

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Pelk::Sorv2 {

template <typename W, size_t Lanes>
class SlicedCounter {
 public:
  static constexpr uint32_t kPlanes = 8;
  static constexpr uint32_t kMaxCount = (1u << kPlanes) - 1;

  // REQUIRES: maxCount <= kMaxCount.
  explicit SlicedCounter(uint32_t maxCount)
      : m_planes{}, m_planesUsed(static_cast<uint32_t>(std::bit_width(maxCount))) {}

  SlicedCounter(const SlicedCounter&) = delete;
  SlicedCounter& operator=(const SlicedCounter&) = delete;

  void Clear() {
    for (uint32_t k = 0; k < m_planesUsed; ++k) {
      for (size_t l = 0; l < Lanes; ++l) m_planes[k][l] = 0;
    }
  }

  // Every row whose bit is set in rows[l] counts one more.
  void Add(const W* rows) {
    W carry[Lanes];
    for (size_t l = 0; l < Lanes; ++l) carry[l] = rows[l];
    for (uint32_t k = 0; k < m_planesUsed; ++k) {
      for (size_t l = 0; l < Lanes; ++l) {
        const W c = m_planes[k][l] & carry[l];
        m_planes[k][l] ^= carry[l];
        carry[l] = c;
      }
    }
  }

  // out[l] gets the rows of lane l whose count is at least `k`.
  void AtLeast(uint32_t k, W* out) const {
    if (k == 0) {
      for (size_t l = 0; l < Lanes; ++l) out[l] = ~W{0};
      return;
    }
    if (k >> m_planesUsed) {
      for (size_t l = 0; l < Lanes; ++l) out[l] = 0;
      return;
    }
    // From the top bit down, `equal` keeps the rows whose count agrees with
    // k so far and `greater` collects those that already exceed it.
    W equal[Lanes];
    W greater[Lanes];
    for (size_t l = 0; l < Lanes; ++l) {
      equal[l] = ~W{0};
      greater[l] = 0;
    }
    for (uint32_t bit = m_planesUsed; bit-- > 0;) {
      if ((k >> bit) & 1) {
        for (size_t l = 0; l < Lanes; ++l) equal[l] &= m_planes[bit][l];
      } else {
        for (size_t l = 0; l < Lanes; ++l) greater[l] |= equal[l] & m_planes[bit][l];
      }
    }
    for (size_t l = 0; l < Lanes; ++l) out[l] = greater[l] | equal[l];
  }

  // The count of row `row` (0 ... 63) of lane `lane`.
  uint32_t Count(size_t lane, uint32_t row) const {
    uint32_t count = 0;
    for (uint32_t k = 0; k < m_planesUsed; ++k) {
      count |= static_cast<uint32_t>((m_planes[k][lane] >> row) & 1) << k;
    }
    return count;
  }

 private:
  W m_planes[kPlanes][Lanes];
  uint32_t m_planesUsed;  // planes a count up to maxCount needs
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_SLICED_COUNTER_H_
