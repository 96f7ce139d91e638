/*
 * Checks that a record and a word index pack into one 32-bit number as record * 512 + word and
 * come back unchanged, up to the limits where all bits are set.
 */
#include "pelk/sorv2/foundations/rw_index.h"

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

TEST(RWIndexTest, PacksAndUnpacksAtTheLimits) {
  struct Case {
    uint32_t record, word;
    RWIndex_t packed;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 512},
      {0, kMaxWordIndex, 511},
      {3, 7, 3 * 512 + 7},
      {kMaxRecordIndex, kMaxWordIndex, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeRWIndex(c.record, c.word), c.packed);
    EXPECT_EQ(RWIndexRecord(c.packed), c.record);
    EXPECT_EQ(RWIndexWord(c.packed), c.word);
  }
  EXPECT_EQ(kRWIndexWordLimit, 512u);
}

}  // namespace
}  // namespace Pelk::Sorv2
