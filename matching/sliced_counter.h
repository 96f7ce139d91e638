// SlicedCounter: one small counter per row for `Lanes` words of rows at a
// time, kept as bit planes.
//
// Plane k holds bit k of every row's counter, so adding a word of row flags
// is a ripple-carry chain of one AND and one XOR per plane, and comparing
// all counters with a constant is a handful of word operations; a row's
// count is unpacked only when somebody asks for it. Lane l of every plane
// covers the rows of word l of the block being counted.
//
// The lanes are held as the compiler's vectors (four 64-bit words with
// AVX2), and the number of planes is a template argument: with fixed trip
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

namespace Pelk::Sorv2 {

// The planes counts up to maxCount need.
constexpr uint32_t PlanesFor(uint32_t maxCount) {
  return static_cast<uint32_t>(std::bit_width(maxCount));
}

// A block of words handled by one vector operation: the widest integer
// vector of the target (32 bytes with AVX2, else 16).
template <typename W>
struct WordVector {
#if defined(__AVX2__)
  static constexpr size_t kBytes = 32;
#else
  static constexpr size_t kBytes = 16;
#endif
  static constexpr size_t kWords = kBytes / sizeof(W);
  typedef W Type __attribute__((vector_size(kBytes)));

  static Type Load(const W* words) {
    Type v;
    std::memcpy(&v, words, sizeof v);
    return v;
  }
  static void Store(W* words, Type v) { std::memcpy(words, &v, sizeof v); }
  static bool Any(Type v) {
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

  SlicedCounter() { Clear(); }

  SlicedCounter(const SlicedCounter&) = delete;
  SlicedCounter& operator=(const SlicedCounter&) = delete;

  void Clear() {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < Planes; ++k) {
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) m_planes[k][v] = V{};
    }
  }

  // Every row whose bit is set in rows[l] counts one more.
  void Add(const W* rows) {
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) Add(v, Vec::Load(rows + v * Vec::kWords));
  }

  // The same for the lanes v * kWords ... (v + 1) * kWords - 1.
  void Add(size_t v, V carry) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < Planes; ++k) {
      const V c = m_planes[k][v] & carry;
      m_planes[k][v] ^= carry;
      carry = c;
    }
  }

  // out[l] gets the rows of lane l whose count is at least `k`.
  void AtLeast(uint32_t k, W* out) const {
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
  uint32_t Count(size_t lane, uint32_t row) const {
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

#endif  // PELK_SORV2_MATCHING_SLICED_COUNTER_H_
