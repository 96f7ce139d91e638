#include "pelk/sorv2/matching/small_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/matching/bucket_hash.h"
#include "pelk/sorv2/matching/str_ovrlp.h"

namespace Pelk::Sorv2 {
namespace {

using ::testing::ElementsAre;

std::vector<uint8_t> Positions(const SmallHash& hash, char16_t symbol) {
  const std::vector<uint8_t>* p = hash.GetSymbolPositions(symbol);
  return p ? *p : std::vector<uint8_t>{};
}

TEST(SmallHashNodeTest, SetSymbolClaimsAppendsOrRefuses) {
  SmallHashNode node;
  EXPECT_TRUE(node.empty());
  EXPECT_EQ(node.SetSymbol(u'A', 3), 1u);
  EXPECT_EQ(node.SetSymbol(u'A', 7), 2u);
  EXPECT_EQ(node.SetSymbol(u'B', 9), 0u);
  EXPECT_TRUE(node.GetSymbol(u'A'));
  EXPECT_THAT(node.GetOffsets(), ElementsAre(3, 7));
  node.Clear();
  EXPECT_TRUE(node.empty());
  EXPECT_EQ(node.GetSymbol(), u'A');  // a freed node keeps its symbol
  EXPECT_EQ(node.SetSymbol(u'B', 1), 1u);
  EXPECT_EQ(node.GetSymbol(), u'B');
}

// 'A' + 511 shares the home slot of 'A'; it lands in the next slot, which is
// the home of 'B', so 'B' probes on too. Each keeps its own positions.
TEST(SmallHashTest, SymbolsSharingAHomeSlotKeepTheirOwnPositions) {
  const char16_t collider = u'A' + 511;
  SmallHash hash;
  EXPECT_EQ(hash.Insert(u'A', 1), 1u);
  EXPECT_EQ(hash.Insert(collider, 2), 1u);
  EXPECT_EQ(hash.Insert(u'B', 3), 1u);
  EXPECT_EQ(hash.Insert(collider, 4), 2u);
  EXPECT_THAT(Positions(hash, u'A'), ElementsAre(1));
  EXPECT_THAT(Positions(hash, collider), ElementsAre(2, 4));
  EXPECT_THAT(Positions(hash, u'B'), ElementsAre(3));
  EXPECT_EQ(hash.GetSymbolFreq(collider), 2u);
  EXPECT_EQ(hash.GetSymbolPositions(u'C'), nullptr);
  EXPECT_EQ(hash.GetSymbolFreq(u'C'), 0u);
  EXPECT_TRUE(hash.empty(u'C'));

  hash.Clear();
  for (char16_t c : {u'A', collider, u'B'}) EXPECT_TRUE(hash.empty(c));
}

// Slot 511 is never a home slot, but probing wraps from it to slot 0.
TEST(SmallHashTest, ProbingWrapsFromTheLastSlot) {
  SmallHash hash;
  hash.Insert(510, 1);
  hash.Insert(510 + 511, 2);      // slot 511
  hash.Insert(510 + 2 * 511, 3);  // wraps to slot 0
  hash.Insert(0, 4);              // home slot 0 is taken: slot 1
  EXPECT_THAT(Positions(hash, 510 + 2 * 511), ElementsAre(3));
  EXPECT_THAT(Positions(hash, 0), ElementsAre(4));
}

TEST(SmallHashTest, AFullTableRefusesANewSymbolAndStillAnswersLookups) {
  SmallHash hash;
  for (uint32_t s = 0; s < SmallHash::kNodes; ++s) hash.Insert(static_cast<char16_t>(s + 1), 0);
  EXPECT_EQ(hash.Insert(7, 1), 2u);  // known symbols still take positions
  try {
    hash.Insert(0xF000, 0);
    FAIL() << "a 513th symbol was accepted";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), SorvException::BeyondLimits);
  }
  EXPECT_EQ(hash.GetSymbolPositions(0xF000), nullptr);
}

TEST(BucketHashTest, ExpandsTheStringAndHashesEveryPosition) {
  StrOvrlp owner;
  BucketHash bucket;
  EXPECT_EQ(bucket.Counters(2, u"AB", &owner), 0);
  EXPECT_EQ(bucket.GetExpStrLen(), 4u);
  EXPECT_EQ(std::u16string(bucket.GetExpStrPointer()), u"_AB_");
  const std::vector<uint8_t>* underscore = bucket.GetSymbolPos(u'_');
  ASSERT_NE(underscore, nullptr);
  EXPECT_THAT(*underscore, ElementsAre(0, 3));
  EXPECT_EQ(bucket.GetSymbolFreq(u'A'), 1);
  EXPECT_EQ(bucket.GetSymbolPos(u'C'), nullptr);

  char16_t* copy = bucket.GetExpStrCopy();
  EXPECT_EQ(std::u16string(copy, 4), u"_AB_");
  std::free(copy);

  // The hash of _AB_ printed in slot order: A (65), B (66), _ (95).
  SmallHash hash;
  for (uint8_t k = 0; k < 4; ++k) hash.Insert(bucket.GetExpStrPointer()[k], k);
  testing::internal::CaptureStderr();
  hash.Print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " symbol <A> :    1\n symbol <B> :    2\n symbol <_> :    0   3\n");
}

TEST(BucketHashTest, CountersCountsDontCaresAndRefusesWhatItCannotHold) {
  StrOvrlp owner;
  BucketHash bucket;
  // Zero characters inside the length are kept as they are.
  const char16_t withZero[] = {u'?', 0, u'?', u'x'};
  EXPECT_EQ(bucket.Counters(4, withZero, &owner), 2);
  EXPECT_EQ(bucket.GetExpStrLen(), 6u);
  EXPECT_EQ(bucket.GetSymbolFreq(0), 1);

  bucket.Reset();
  EXPECT_EQ(bucket.Counters(0, u"AB", &owner), 0);
  const char16_t leadingZero[] = {0, u'A'};
  EXPECT_EQ(bucket.Counters(2, leadingZero, &owner), 0);
  EXPECT_EQ(bucket.GetExpStrLen(), 0u);
  EXPECT_EQ(bucket.GetSymbolPos(u'_'), nullptr);

  const std::u16string longest(BucketHash::kMaxStrLen, u'a');
  EXPECT_EQ(bucket.Counters(BucketHash::kMaxStrLen, longest.data(), &owner), 0);
  EXPECT_EQ(bucket.GetExpStrLen(), 127u);
  bucket.Reset();
  const std::u16string tooLong(BucketHash::kMaxStrLen + 1, u'a');
  EXPECT_THROW(bucket.Counters(BucketHash::kMaxStrLen + 1, tooLong.data(), &owner), SorvException);
}

TEST(BucketHashTest, SubstringAndNgramPositions) {
  StrOvrlp owner;
  BucketHash bucket;
  bucket.Counters(5, u"AB?AB", &owner);  // _AB?AB_

  // Longest runs from each A, up to 3 units, at least 2.
  ASSERT_EQ(bucket.GetSubstringPos(u"AB_", 3, 2, 0), 4);
  EXPECT_THAT(std::vector<uint8_t>(bucket.GetXPositions(), bucket.GetXPositions() + 4),
              ElementsAre(1, 2, 4, 3));
  // The wild symbol of the analysed string matches anything.
  ASSERT_EQ(bucket.GetSubstringPos(u"ABXA", 4, 4, u'?'), 2);
  EXPECT_THAT(std::vector<uint8_t>(bucket.GetXPositions(), bucket.GetXPositions() + 2),
              ElementsAre(1, 4));
  // A run ends at the end of the expanded string.
  ASSERT_EQ(bucket.GetSubstringPos(u"B_XX", 4, 1, 0), 4);
  EXPECT_THAT(std::vector<uint8_t>(bucket.GetXPositions(), bucket.GetXPositions() + 4),
              ElementsAre(2, 1, 5, 2));

  ASSERT_EQ(bucket.GetNgramPos(u"AB", 2, 0), 2);
  EXPECT_THAT(std::vector<uint8_t>(bucket.GetXPositions(), bucket.GetXPositions() + 2),
              ElementsAre(1, 4));
  ASSERT_EQ(bucket.GetNgramPos(u"BZA", 3, u'?'), 1);
  EXPECT_EQ(bucket.GetXPositions()[0], 2);
  EXPECT_EQ(bucket.GetNgramPos(u"B_X", 3, 0), 0);  // runs off the end
  EXPECT_EQ(bucket.GetNgramPos(u"AB", 0, 0), 0);
  EXPECT_EQ(bucket.GetNgramPos(u"Q", 1, 0), 0);
}

TEST(BucketHashTest, CopiesAreIndependentAndResetEmpties) {
  StrOvrlp owner;
  BucketHash original;
  original.Counters(3, u"ABA", &owner);
  original.GetSubstringPos(u"AB", 2, 2, 0);
  BucketHash copy(original);
  BucketHash assigned;
  assigned = original;

  original.Reset();
  EXPECT_EQ(original.GetExpStrLen(), 0u);
  EXPECT_EQ(original.GetSymbolPos(u'A'), nullptr);
  EXPECT_EQ(original.GetExpStrPointer()[0], 0);
  EXPECT_EQ(original.GetXPositions()[1], 2);  // Reset leaves the results buffer

  for (const BucketHash* b : {&copy, &assigned}) {
    EXPECT_EQ(std::u16string(const_cast<BucketHash*>(b)->GetExpStrPointer()), u"_ABA_");
    ASSERT_NE(b->GetSymbolPos(u'A'), nullptr);
    EXPECT_THAT(*b->GetSymbolPos(u'A'), ElementsAre(1, 3));
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
