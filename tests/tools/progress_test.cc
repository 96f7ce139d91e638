/*
 * Checks the text of a progress line for given counts, fractions done and elapsed seconds.
 */
#include "tools/sorv/progress.h"

#include <gtest/gtest.h>

namespace sorv {
namespace {

TEST(Progress, LineShowsCountRateAndTimeLeft) {
  struct Case {
    uint64_t done;
    double fraction, seconds;
    const char* line;
  } cases[] = {
      {1200, 0.25, 3.0, "match: 1200 queries, 400 queries/s, 9 s left"},
      {1200, -1, 3.0, "match: 1200 queries, 400 queries/s"},          // size unknown
      {0, 0, 0, "match: 0 queries"},                                  // nothing timed yet
      {100, 0.01, 10.0, "match: 100 queries, 10 queries/s, 17 min left"},
      {5000, 1.0, 2.0, "match: 5000 queries, 2500 queries/s, 0 s left"},
  };
  // The time left is seconds * (1 - fraction) / fraction: 3 * 0.75 / 0.25 = 9 s, and 10 * 0.99 /
  // 0.01 = 990 s, shown as 17 min.
  for (const auto& c : cases)
    EXPECT_EQ(Progress::Line("match", "queries", c.done, c.fraction, c.seconds), c.line);
}

}  // namespace
}  // namespace sorv
