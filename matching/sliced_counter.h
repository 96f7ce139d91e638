// SlicedCounter: one small counter per row for `Lanes` words of rows at a
// time, kept as bit planes.
//
// Plane k holds bit k of every row's counter, so adding a word of row flags
// is a ripple-carry chain of one AND and one XOR per plane, and comparing
// all counters with a constant is a handful of word operations; a row's
// count is unpacked only when somebody asks for it. Lane l of every plane
// covers the rows of word l of the block being counted.
//
// The lanes are held as the compiler's 32-byte vectors (one AVX2 register,
// two SSE2 registers in the baseline form; see vector_isa.h), and the
// number of planes is a template argument: with fixed trip
// counts every loop unrolls and the planes stay in vector registers while a
// query adds word after word. Counts wrap beyond 2^Planes - 1, so callers
// pick Planes = PlanesFor(the most words they add).
//
// Thread safety: a counter is a work object of one thread.
#ifndef PELK_SORV2_MATCHING_SLICED_COUNTER_H_
#define PELK_SORV2_MATCHING_SLICED_COUNTER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "matching/vector_isa.h"

// The kernels pass 32-byte vectors by value between always-inlined
// functions; GCC's note that the calling convention of such a call differs
// without AVX concerns calls that never remain.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Pelk::Sorv2 {

// The planes counts up to maxCount need.
constexpr uint32_t PlanesFor(uint32_t maxCount) {
  return static_cast<uint32_t>(std::bit_width(maxCount));
}

// A block of words handled by one vector operation. Its members are always
// inlined, so a vector never crosses a call (whose convention for 32-byte
// vectors differs between the two forms).
template <typename W>
struct WordVector {
  static constexpr size_t kBytes = 32;
  static constexpr size_t kWords = kBytes / sizeof(W);
  typedef W Type __attribute__((vector_size(kBytes)));

  SORV_KERNEL_INLINE static Type Load(const W* words) {
    Type v;
    std::memcpy(&v, words, sizeof v);
    return v;
  }
  SORV_KERNEL_INLINE static void Store(W* words, const Type& v) { std::memcpy(words, &v, sizeof v); }
  SORV_KERNEL_INLINE static bool Any(const Type& v) {
    W any = 0;
    for (size_t i = 0; i < kWords; ++i) any |= v[i];
    return any != 0;
  }
};

template <typename W, size_t Lanes, uint32_t Planes>
class SlicedCounter {
 public:
  static_assert(Planes >= 1 && Planes <= 8, "eight planes count up to 255");
  using Vec = WordVector<W>;
  using V = typename Vec::Type;
  static_assert(Lanes % Vec::kWords == 0, "lanes fill whole vectors");
  static constexpr size_t kVectors = Lanes / Vec::kWords;

  SORV_KERNEL_INLINE SlicedCounter() { Clear(); }

  SlicedCounter(const SlicedCounter&) = delete;
  SlicedCounter& operator=(const SlicedCounter&) = delete;

  SORV_KERNEL_INLINE void Clear() {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < Planes; ++k) {
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) m_planes[k][v] = V{};
    }
  }

  // Every row whose bit is set in rows[l] counts one more.
  SORV_KERNEL_INLINE void Add(const W* rows) {
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) Add(v, Vec::Load(rows + v * Vec::kWords));
  }

  // The same for the lanes v * kWords ... (v + 1) * kWords - 1.
  SORV_KERNEL_INLINE void Add(size_t v, const V& rows) {
    V carry = rows;
#pragma GCC unroll 8
    for (uint32_t k = 0; k < Planes; ++k) {
      const V c = m_planes[k][v] & carry;
      m_planes[k][v] ^= carry;
      carry = c;
    }
  }

  // out[l] gets the rows of lane l whose count is at least `k`.
  SORV_KERNEL_INLINE void AtLeast(uint32_t k, W* out) const {
    const V none{};
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) {
      V result = none;
      if ((k >> Planes) == 0) {
        // From the top bit down, `equal` keeps the rows whose count agrees
        // with k so far and `greater` collects those that already exceed it.
        V equal = ~none;
        V greater = none;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < Planes; ++i) {
          const uint32_t bit = Planes - 1 - i;
          const V want = ((k >> bit) & 1) ? ~none : none;
          greater |= equal & m_planes[bit][v] & ~want;
          equal &= ~(m_planes[bit][v] ^ want);
        }
        result = greater | equal;
      }
      Vec::Store(out + v * Vec::kWords, result);
    }
  }

  // The count of row `row` (0 ... 63) of lane `lane`.
  SORV_KERNEL_INLINE uint32_t Count(size_t lane, uint32_t row) const {
    uint32_t count = 0;
    for (uint32_t k = 0; k < Planes; ++k) {
      const W word = m_planes[k][lane / Vec::kWords][lane % Vec::kWords];
      count |= static_cast<uint32_t>((word >> row) & 1) << k;
    }
    return count;
  }

 private:
  V m_planes[Planes][kVectors];
};

}  // namespace Pelk::Sorv2

#pragma GCC diagnostic pop

#endif  // PELK_SORV2_MATCHING_SLICED_COUNTER_H_
