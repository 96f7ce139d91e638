/*
 * Pins a string hash to exact results: the bits of its table of prime logarithms, three worked
 * hashes, and the part that length and unit values play. The tests share one default hasher, built
 * on first use, and compare table entries by their bits, so that a difference in the last place
 * shows.
 */
#include "pelk/sorv2/storage/string_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace Pelk::Sorv2 {
namespace {

const StringHash& Hasher() {
  static const StringHash hasher;
  return hasher;
}

TEST(StringHashTable, DefaultTableStartsAfter611) {
  const StringHash& h = Hasher();
  EXPECT_EQ(h.GetSize(), 2053u);
  EXPECT_EQ(std::bit_cast<uint64_t>(h.GetTableEntry(0)), 0x4019AC67DB968E80ull);
  // A start of 613 gives 617, the next prime, as entry 0: the start itself is left out. The mask
  // clears the two lowest bits of the double, as the table does.
  StringHash other(613);
  const uint64_t ln617 = std::bit_cast<uint64_t>(std::log(617.0)) & ~uint64_t{3};
  EXPECT_EQ(std::bit_cast<uint64_t>(other.GetTableEntry(0)), ln617);
}

TEST(StringHashTable, EntriesAreCorrectlyRoundedLogarithms) {
  // Reference bits of clear2(ln p) from an exact logarithm, among them
  // entry 1918, where a logarithm taken in extended precision and rounded
  // again to double is one unit off.
  struct Row {
    uint32_t index;
    uint64_t bits;
  };
  const Row rows[] = {
      {0, 0x4019AC67DB968E80ull},    {1, 0x4019DA2464DA3C54ull},    {97, 0x40205C77BA3716ECull},
      {98, 0x4020619A79C61FD8ull},   {99, 0x402064FFB461D8B4ull},   {1918, 0x402690A98333FD24ull},
      {2052, 0x4026B639B4E0D45Cull},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(std::bit_cast<uint64_t>(Hasher().GetTableEntry(r.index)), r.bits) << r.index;
  }

}

void ExpectWorkedValues(const StringHash& h) {
  EXPECT_EQ(h.GetStringHash(u"a"), 4200035171u);
  EXPECT_EQ(h.GetStringHash(u"ab"), 170049006u);
  EXPECT_EQ(h.GetStringHash(u"abc"), 4127245703u);
}

TEST(StringHashKeys, WorkedValuesOnEveryThreadAndRoundingMode) {
  // Has the shared table built by now at the latest, so the threads below, each with a rounding
  // mode of its own, test the hashing and not the building.
  ExpectWorkedValues(Hasher());
  std::vector<std::thread> threads;
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    threads.emplace_back([mode] {
      std::fesetround(mode);
      ExpectWorkedValues(Hasher());
    });
  }
  for (std::thread& t : threads) t.join();
}

TEST(StringHashKeys, UnitsAndPositionsDecide) {
  const StringHash& h = Hasher();
  EXPECT_EQ(h.GetStringHash(u""), 0u);
  EXPECT_EQ(h.GetStringHash64(u""), 0u);
  EXPECT_NE(h.GetStringHash(u"ab"), h.GetStringHash(u"ba"));
  // The length given counts, not a terminator.
  const char16_t text[] = u"abcdef";
  EXPECT_EQ(h.GetStringHash(text, 3), h.GetStringHash(u"abc"));
  EXPECT_EQ(h.GetStringHash64(text, 3), h.GetStringHash64(std::u16string(u"abc")));
  // Units congruent modulo 2053 share a table entry.
  const char16_t low[] = {u'x', 100};
  const char16_t high[] = {u'x', 100 + 2053};
  // Neither array ends in a zero, so the length must be passed. 2153 modulo 2053 is 100.
  EXPECT_EQ(h.GetStringHash(low, 2), h.GetStringHash(high, 2));
  const uint64_t bits = h.GetStringHash64(u"abc");
  // The 32-bit hash is the sum of the two 64-bit halves, wrapped modulo 2^32.
  EXPECT_EQ(static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32), 4127245703u);
}

}  // namespace
}  // namespace Pelk::Sorv2
