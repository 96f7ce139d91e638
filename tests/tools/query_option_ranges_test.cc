#include "tools/sorv/query_option_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorv {
namespace {

using Pelk::Sorv2::Host::QueryOptions;

// The defaults are what the service reports and the search page sends
// back, so each must pass the check of its own option.
TEST(QueryOptionRanges, EveryDefaultLiesInItsRange) {
  const QueryOptions defaults;
  for (const QueryNumberOption& o : QueryNumberOptions()) {
    const double v = o.Get(defaults);
    EXPECT_TRUE(v >= o.low && v <= o.high) << o.key << " = " << v;
    if (!o.one_of.empty()) {
      EXPECT_NE(std::find(o.one_of.begin(), o.one_of.end(), static_cast<int>(v)), o.one_of.end())
          << o.key;
    }
    if (o.integer()) {
      EXPECT_EQ(v, static_cast<double>(static_cast<int64_t>(v))) << o.key;
    }
  }
}

// Each option writes the member it reads, at both ends of its range, and
// leaves the other options as they were.
TEST(QueryOptionRanges, SetReachesTheMemberGetReads) {
  for (const QueryNumberOption& o : QueryNumberOptions())
    for (const double v : {o.low, o.high}) {
      QueryOptions options;
      o.Set(options, v);
      EXPECT_EQ(o.Get(options), v) << o.key;
      for (const QueryNumberOption& other : QueryNumberOptions())
        if (other.key != o.key) {
          EXPECT_EQ(other.Get(options), other.Get(QueryOptions{})) << o.key;
        }
    }
  for (const QueryFlagOption& f : QueryFlagOptions())
    for (const bool on : {true, false}) {
      QueryOptions options;
      f.set(options, !on);
      f.set(options, on);
      EXPECT_EQ(f.get(options), on) << f.key;
      for (const QueryFlagOption& other : QueryFlagOptions())
        if (other.key != f.key) {
          EXPECT_EQ(other.get(options), other.get(QueryOptions{})) << f.key;
        }
    }
}

}  // namespace
}  // namespace sorv
