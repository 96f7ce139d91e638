#include "matching/sliced_counter.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

// Counts and threshold masks of `adds` random additions agree with plain
// per-row counters, for every threshold including 0 and those beyond the
// planes.
template <uint32_t Adds>
void CheckAgainstPlainCounters() {
  constexpr size_t kLanes = 4;
  std::mt19937_64 rng(Adds);
  SlicedCounter<uint64_t, kLanes, PlanesFor(Adds)> counter;
  uint32_t plain[kLanes][64] = {};
  for (uint32_t a = 0; a < Adds; ++a) {
    uint64_t rows[kLanes];
    for (size_t l = 0; l < kLanes; ++l) {
      rows[l] = a % 7 == 0 ? ~uint64_t{0} : rng() & rng();  // sparse, like pair words
      for (uint32_t r = 0; r < 64; ++r) plain[l][r] += (rows[l] >> r) & 1;
    }
    counter.Add(rows);
  }
  for (size_t l = 0; l < kLanes; ++l) {
    for (uint32_t r = 0; r < 64; ++r) ASSERT_EQ(counter.Count(l, r), plain[l][r]);
  }
  for (uint32_t k = 0; k <= 2 * Adds + 2; ++k) {
    uint64_t mask[kLanes];
    counter.AtLeast(k, mask);
    for (size_t l = 0; l < kLanes; ++l) {
      for (uint32_t r = 0; r < 64; ++r) {
        ASSERT_EQ((mask[l] >> r) & 1, plain[l][r] >= k ? 1u : 0u)
            << "adds " << Adds << " k " << k << " lane " << l << " row " << r;
      }
    }
  }
  counter.Clear();
  EXPECT_EQ(counter.Count(0, 0), 0u);
}

TEST(SlicedCounterTest, MatchesPlainCounters) {
  CheckAgainstPlainCounters<1>();
  CheckAgainstPlainCounters<6>();
  CheckAgainstPlainCounters<15>();
  CheckAgainstPlainCounters<16>();
  CheckAgainstPlainCounters<65>();
}

}  // namespace
}  // namespace Pelk::Sorv2
