#include "matching/sliced_counter.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

// Counts and threshold masks of random additions agree with plain per-row
// counters, for every threshold including 0 and those beyond the planes.
TEST(SlicedCounterTest, MatchesPlainCounters) {
  constexpr size_t kLanes = 4;
  std::mt19937_64 rng(7);
  for (uint32_t adds : {1u, 6u, 15u, 16u, 65u}) {
    SlicedCounter<uint64_t, kLanes> counter(adds);
    uint32_t plain[kLanes][64] = {};
    for (uint32_t a = 0; a < adds; ++a) {
      uint64_t rows[kLanes];
      for (size_t l = 0; l < kLanes; ++l) {
        rows[l] = rng() & rng();  // sparse, like pair words
        for (uint32_t r = 0; r < 64; ++r) plain[l][r] += (rows[l] >> r) & 1;
      }
      counter.Add(rows);
    }
    for (size_t l = 0; l < kLanes; ++l) {
      for (uint32_t r = 0; r < 64; ++r) ASSERT_EQ(counter.Count(l, r), plain[l][r]);
    }
    for (uint32_t k = 0; k <= 2 * adds + 2; ++k) {
      uint64_t mask[kLanes];
      counter.AtLeast(k, mask);
      for (size_t l = 0; l < kLanes; ++l) {
        for (uint32_t r = 0; r < 64; ++r) {
          ASSERT_EQ((mask[l] >> r) & 1, plain[l][r] >= k ? 1u : 0u)
              << "adds " << adds << " k " << k << " lane " << l << " row " << r;
        }
      }
    }
    counter.Clear();
    EXPECT_EQ(counter.Count(0, 0), 0u);
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
