/*
 * Pins down the records that carry search results and the 16-bit fixed-point scale on which
 * several of them store scores, where 50000 steps make 1.0. The scale comes first, as later
 * expectations such as 34999 for 0.7f rest on its rounding down. The rest covers packing, sort
 * orders and copying. Copying needs the most care: ResItem64 hands its edge lists over or
 * exchanges them, while MaestroSearchResult duplicates its list.
 */
#include "pelk/sorv2/query/result_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Pelk::Sorv2 {
namespace {

TEST(FixedPointTest, ScaleAndRounding) {
  // The score times 50000 is floored and cut to 16 bits, with no clamping: -1.0 gives -50000,
  // stored as 65536 - 50000 = 15536. Values too large for a 64-bit integer, and NaN, are expected
  // to give 0.
  const struct {
    double score;
    uint16_t stored;
  } kRows[] = {
      {0.0, 0},
      {0.5, 25000},
      {1.0, 50000},
      {static_cast<double>(0.7f), 34999},  // just below 0.7, rounded down
      {0.99999, 49999},
      {1.31072, 0},  // 65536: the integer part is cut to 16 bits
      {-0.00001, 65535},  // floor(-0.5) = -1, wrapped
      {-1.0, 15536},
      {1e300, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& row : kRows) EXPECT_EQ(ScoreToFixedPoint(row.score), row.stored) << row.score;
  // Exactly std::floor's step on both sides of every step boundary.
  for (int64_t k = -70000; k <= 70000; ++k) {
    const double boundary = static_cast<double>(k) / 50000.0;
    // The nearest doubles around a boundary expose a conversion that rounds to nearest or
    // truncates toward zero. Boundaries stay within 1.4 of zero, so -2.0 and 2.0 point away from
    // them on either side.
    for (const double score : {std::nextafter(boundary, -2.0), boundary, std::nextafter(boundary, 2.0)}) {
      // The step through int64_t matters: converting a negative double straight to an unsigned
      // type is undefined, while narrowing the integer wraps.
      const auto expected = static_cast<uint16_t>(static_cast<int64_t>(std::floor(score * 50000.0)));
      ASSERT_EQ(ScoreToFixedPoint(score), expected) << score;
    }
  }
  EXPECT_EQ(FixedPointToScore(50000), 1.0f);
  EXPECT_EQ(FixedPointToScore(25000), 0.5f);
  EXPECT_EQ(FixedPointToScore(1), static_cast<float>(2e-5));
}

// Handing a stored score on through the float setters may lose a step;
// RestoredFixedPoint must land on the same step as they do, everywhere on
// the scale, and readings back must order like the stored integers.
TEST(FixedPointTest, RestoredScoreIsWhatTheFloatSettersStore) {
  // Step 1 reads back as a float slightly under 2e-5, so storing it again floors to 0. Step 25000
  // reads back as 0.5, which is exact in binary, and survives.
  const struct {
    uint16_t stored;
    uint16_t restored;
  } kRows[] = {{0, 0}, {1, 0}, {2, 1}, {25000, 25000}, {49999, 49998}, {50000, 50000}};
  for (const auto& row : kRows) EXPECT_EQ(RestoredFixedPoint(row.stored), row.restored) << row.stored;

  // The counter is wider than the stored type; a uint16_t would wrap after 0xFFFF and the loop
  // would not end.
  for (uint32_t v = 0; v <= 0xFFFF; ++v) {
    const uint16_t stored = static_cast<uint16_t>(v);
    const FullResItem candidate(0, FixedPointToScore(stored), 0, 0, 0);
    EdgeItem edge;
    edge.SetEdgeWeight(FixedPointToScore(stored));
    ASSERT_EQ(RestoredFixedPoint(stored), candidate.GetScoreInt()) << v;
    ASSERT_EQ(RestoredFixedPoint(stored), edge.GetEdgeWeightInt()) << v;
    if (v > 0) {
      // Strictly less, so no two stored scores may read back as the same float.
      ASSERT_LT(FixedPointToScore(static_cast<uint16_t>(v - 1)), FixedPointToScore(stored)) << v;
    }
  }
}

TEST(ResItemTest, ScoreAndEngineOrder) {
  ResItem a(7, 200);
  EXPECT_EQ(a.GetRecoffs(), 7u);
  EXPECT_EQ(a.GetScore(), 200.0f);
  ResItem b;
  EXPECT_EQ(b.GetRecoffs(), 0u);
  EXPECT_EQ(b.GetScore(), 0.0f);
  b.Set(9, 255);
  EXPECT_EQ(b.GetScore(), 255.0f);
  std::vector<ResItem> v = {ResItem(1, 10), ResItem(2, 90), ResItem(3, 50)};
  // The type's own order puts the higher score first: 90, 50 and 10 belong to offsets 2, 3 and 1.
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v[0].GetRecoffs(), 2u);
  EXPECT_EQ(v[1].GetRecoffs(), 3u);
  EXPECT_EQ(v[2].GetRecoffs(), 1u);
}

TEST(FullResItemTest, PacksScoreLengthAndFrequency) {
  const FullResItem empty;
  EXPECT_EQ(empty.GetRWIndex(), 0u);
  EXPECT_EQ(empty.GetScoreInt(), 0);
  EXPECT_EQ(empty.GetStringLen(), 0);
  EXPECT_EQ(empty.GetStringFrequency(), 0u);

  const int length = 300;
  // The cast cuts length 300 to 300 - 256 = 44, and the frequency keeps its low 24 bits, so 2^24 +
  // 5 becomes 5.
  const FullResItem item(513, 0.7f, 4, static_cast<unsigned char>(length), (1u << 24) + 5);
  EXPECT_EQ(item.GetRWIndex(), 513u);
  EXPECT_EQ(item.GetScoreInt(), 34999);
  EXPECT_EQ(item.GetScore(), static_cast<float>(34999 * 2e-5));
  EXPECT_EQ(item.GetQryCnt(), 4);
  EXPECT_EQ(item.GetStringLen(), 44);
  EXPECT_EQ(item.GetStringFrequency(), 5u);

  // Length and frequency are both at their maximum here, so one spilling into the other or into
  // the score would show.
  const FullResItem full(0, 1.0f, 0, 255, 0xFFFFFF);
  EXPECT_EQ(full.GetScoreInt(), 50000);
  EXPECT_EQ(full.GetStringLen(), 255);
  EXPECT_EQ(full.GetStringFrequency(), 0xFFFFFFu);
}

TEST(FullResItemTest, Orders) {
  std::vector<FullResItem> v = {
      FullResItem(1024, 0.5f, 2, 4, 1), FullResItem(512, 0.9f, 1, 4, 1),
      FullResItem(1024, 0.9f, 1, 4, 1), FullResItem(1024, 0.7f, 1, 4, 1),
      FullResItem(3, 0.5f, 0, 4, 1),
  };
  // Sorts by index, then by query count, both ascending, then by score descending: of the two
  // items with 1024 and 1, the one scoring 44999 precedes 34999.
  std::sort(v.begin(), v.end(), FullResItemByOccurrence());
  const struct {
    uint32_t rw;
    uint16_t qry;
    uint16_t score;
  } kByOccurrence[] = {{3, 0, 25000}, {512, 1, 44999}, {1024, 1, 44999}, {1024, 1, 34999},
                       {1024, 2, 25000}};
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].GetRWIndex(), kByOccurrence[i].rw) << i;
    EXPECT_EQ(v[i].GetQryCnt(), kByOccurrence[i].qry) << i;
    EXPECT_EQ(v[i].GetScoreInt(), kByOccurrence[i].score) << i;
  }
  std::sort(v.begin(), v.end(), FullResItemByScore());
  // Highest score first, and the lower index first among equals: 44999 at 512 and 1024, 34999 at
  // 1024, then 25000 at 3 and 1024.
  const uint32_t kByScore[] = {512, 1024, 1024, 3, 1024};
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].GetRWIndex(), kByScore[i]) << i;
}

TEST(EdgeItemTest, FieldsAndFixedPointWeight) {
  EdgeItem e;
  EXPECT_EQ(e.GetField(), 0);
  EXPECT_EQ(e.GetEdgeWeight(), 0.0f);
  e.SetField(3);
  e.SetSubfield(2);
  e.SetQryCnt(5);
  e.SetMark(1);
  e.SetQryWeight(0.25f);
  e.SetTargetWeight(0.75f);
  e.SetEdgeWeight(0.5f);
  // Needs more than the 24 bits that FullResItem has for its frequency.
  e.SetTargetFreq(1u << 30);
  e.SetQryLen(12);
  e.SetTargetLen(13);
  // Reading everything from the copy, after the last setter, checks both the copying and that no
  // setter disturbed another field.
  const EdgeItem copy = e;
  EXPECT_EQ(copy.GetField(), 3);
  EXPECT_EQ(copy.GetSubfield(), 2);
  EXPECT_EQ(copy.GetQryCnt(), 5);
  EXPECT_EQ(copy.GetMark(), 1);
  EXPECT_EQ(copy.GetQryWeight(), 0.25f);
  EXPECT_EQ(copy.GetTargetWeight(), 0.75f);
  EXPECT_EQ(copy.GetEdgeWeightInt(), 25000);
  EXPECT_EQ(copy.GetEdgeWeight(), 0.5f);
  EXPECT_EQ(copy.GetTargetFreq(), 1u << 30);
  EXPECT_EQ(copy.GetQryLen(), 12);
  EXPECT_EQ(copy.GetTargetLen(), 13);

  std::vector<EdgeItem> edges(3);
  edges[0].SetField(2);
  edges[0].SetSubfield(1);
  edges[1].SetField(1);
  edges[1].SetSubfield(2);
  edges[2].SetField(1);
  edges[2].SetSubfield(1);
  std::sort(edges.begin(), edges.end(), EdgeItemByPosition());
  // Field and subfield are read as one two-digit number, so 11, 12, 21 means ordered by field,
  // then by subfield.
  EXPECT_EQ(edges[0].GetField() * 10 + edges[0].GetSubfield(), 11);
  EXPECT_EQ(edges[1].GetField() * 10 + edges[1].GetSubfield(), 12);
  EXPECT_EQ(edges[2].GetField() * 10 + edges[2].GetSubfield(), 21);
}

TEST(ResItem64Test, InitClampsTheScore) {
  ResItem64 item;
  EXPECT_EQ(item.GetRecID(), 0u);
  EXPECT_EQ(item.GetScore(), 0.0f);
  // Init clamps to 0..1 before storing; unclamped, 1.5 would be 75000 and wrap to 9464.
  EXPECT_EQ(item.Init(1.5f, 42), 0);
  EXPECT_EQ(item.GetScoreInt(), 50000);
  EXPECT_EQ(item.GetScore(), 1.0f);
  EXPECT_EQ(item.GetRecID(), 42u);
  item.Init(-0.2f, 43);
  EXPECT_EQ(item.GetScoreInt(), 0);
  // The cast selects the overload that takes stored steps as they are, without scaling.
  item.Init(static_cast<uint16_t>(12345), 44);
  EXPECT_EQ(item.GetScoreInt(), 12345);
  EXPECT_EQ(item.GetRecID(), 44u);

  // Starts at -1 so that the 0 below proves the constructor wrote it.
  int32_t result = -1;
  const ResItem64 built(0.5f, 1ULL << 40, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(built.GetScoreInt(), 25000);
  EXPECT_EQ(built.GetRecID(), 1ULL << 40);
}

// Copy construction empties the source's edge lists and leaves its ID and score. Code that copies
// a result must take the edges from the copy from then on.
TEST(ResItem64Test, CopyHandsTheEdgeListsOver) {
  ResItem64 source;
  source.Init(0.5f, 7);
  source.GetWordEdges().resize(3);
  source.GetFieldEdges().resize(1);

  const ResItem64 copy(source);
  EXPECT_EQ(copy.GetWordEdges().size(), 3u);
  EXPECT_EQ(copy.GetFieldEdges().size(), 1u);
  EXPECT_EQ(copy.GetRecID(), 7u);
  EXPECT_EQ(copy.GetScoreInt(), 25000);
  EXPECT_TRUE(source.GetWordEdges().empty());
  EXPECT_TRUE(source.GetFieldEdges().empty());
  EXPECT_EQ(source.GetRecID(), 7u);
  EXPECT_EQ(source.GetScoreInt(), 25000);

  // Even from a const item (a copied vector of results).
  const ResItem64 second(copy);
  EXPECT_EQ(second.GetWordEdges().size(), 3u);
  EXPECT_TRUE(copy.GetWordEdges().empty());
}

// Assignment copies ID and score but swaps the edge lists, so the right-hand side changes as well:
// b ends with the two word edges a had.
TEST(ResItem64Test, AssignmentExchangesTheEdgeLists) {
  ResItem64 a;
  a.Init(0.25f, 1);
  a.GetWordEdges().resize(2);
  ResItem64 b;
  b.Init(0.75f, 2);
  b.GetWordEdges().resize(5);
  b.GetFieldEdges().resize(1);
  a = b;
  EXPECT_EQ(a.GetRecID(), 2u);
  EXPECT_EQ(a.GetScoreInt(), 37500);
  EXPECT_EQ(a.GetWordEdges().size(), 5u);
  EXPECT_EQ(a.GetFieldEdges().size(), 1u);
  EXPECT_EQ(b.GetRecID(), 2u);
  EXPECT_EQ(b.GetWordEdges().size(), 2u);
  EXPECT_TRUE(b.GetFieldEdges().empty());
}

// Set and Get leave the edge lists on both sides alone, which makes them the way to pass on ID and
// score without stripping the source.
TEST(ResItem64Test, SetAndGetCopyOnlyIdAndScore) {
  ResItem64 src;
  src.Init(0.5f, 9);
  src.GetWordEdges().resize(2);
  ResItem64 dst;
  dst.GetWordEdges().resize(1);
  dst.Set(src);
  EXPECT_EQ(dst.GetRecID(), 9u);
  EXPECT_EQ(dst.GetScoreInt(), 25000);
  EXPECT_EQ(dst.GetWordEdges().size(), 1u);
  EXPECT_EQ(src.GetWordEdges().size(), 2u);

  ResItem64 out;
  src.Get(out);
  EXPECT_EQ(out.GetRecID(), 9u);
  EXPECT_TRUE(out.GetWordEdges().empty());
  EXPECT_EQ(src.GetWordEdges().size(), 2u);
}

TEST(ResItem64Test, SortingAVectorKeepsEveryEdgeListOnce) {
  std::vector<ResItem64> v;
  for (int i = 0; i < 50; ++i) {
    ResItem64 item;
    // As 37 and 50 share no factor, the 50 scores are distinct and shuffled: items 1, 2 and 3 get
    // 37, 24 and 11 fiftieths.
    item.Init(static_cast<float>((i * 37) % 50) / 50.0f, static_cast<uint64_t>(i));
    // The list is as long as the ID, so a list lost or attached to another record during growth or
    // sorting shows up below.
    item.GetWordEdges().resize(static_cast<size_t>(i));
    v.push_back(item);
  }
  std::sort(v.begin(), v.end(),
            [](const ResItem64& a, const ResItem64& b) { return a.GetScore() > b.GetScore(); });
  for (const ResItem64& item : v) {
    EXPECT_EQ(item.GetWordEdges().size(), item.GetRecID());
  }
}

// Unlike ResItem64, copying here leaves the source its list.
TEST(MaestroSearchResultTest, CopiesTheList) {
  MaestroSearchResult a;
  a.GetFullRes().emplace_back(5, 0.5f, 1, 4, 2);
  MaestroSearchResult b(a);
  EXPECT_EQ(b.GetFullRes().size(), 1u);
  EXPECT_EQ(a.GetFullRes().size(), 1u);
  MaestroSearchResult c;
  c = a;
  EXPECT_EQ(c.GetFullRes()[0].GetRWIndex(), 5u);
}

}  // namespace
}  // namespace Pelk::Sorv2
