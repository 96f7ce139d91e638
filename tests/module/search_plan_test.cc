// The pure planning steps of a module search: numeric variants of a query
// word, the minimum candidate count, candidates counted per record, the
// task ranges and the split plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "module/candidate_grouping.h"
#include "module/evaluation_plan.h"
#include "module/numeric_variants.h"
#include "module/record_counts.h"
#include "module/query_split.h"
#include "module/word_verifier.h"
#include "pelk/sorv2/matching/levenshtein.h"

namespace Pelk {
namespace Sorv2 {
namespace {

struct Variant {
  std::u16string text;
  float score;
};

std::vector<Variant> AllVariants(std::u16string_view word, NumericEdits edits = {}) {
  std::vector<Variant> out;
  ForEachNumericVariant(word, edits, [&](std::u16string_view v, float score) {
    EXPECT_EQ(v.data()[v.size()], u'\0');
    out.push_back({std::u16string(v), score});
  });
  return out;
}

TEST(NumericVariantsTest, FindsStoredVariantsOf1234) {
  const std::set<std::u16string> stored = {u"12345", u"1244", u"1234", u"999"};
  std::vector<Variant> found;
  for (const Variant& v : AllVariants(u"1234")) {
    if (stored.count(v.text)) found.push_back(v);
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].text, u"12345");
  EXPECT_FLOAT_EQ(found[0].score, 0.8f);
  EXPECT_EQ(found[1].text, u"1244");
  EXPECT_FLOAT_EQ(found[1].score, 0.75f);
}

TEST(NumericVariantsTest, CountsAndOrderOfEdits) {
  // "1234": 5 x 10 insertions, 4 x 9 substitutions, 3 exchanges, 4 deletions.
  const std::vector<Variant> all = AllVariants(u"1234");
  ASSERT_EQ(all.size(), 50u + 36u + 3u + 4u);
  EXPECT_EQ(all[0].text, u"01234");
  EXPECT_EQ(all[49].text, u"12349");
  // Position 0: substitutions, then the exchange, then the deletion.
  EXPECT_EQ(all[50].text, u"0234");
  EXPECT_EQ(all[58].text, u"9234");
  EXPECT_EQ(all[59].text, u"2134");
  EXPECT_EQ(all[60].text, u"234");
  // The last position has no exchange.
  EXPECT_EQ(all.back().text, u"123");
  for (const Variant& v : all) EXPECT_NE(v.text, u"1234");
}

TEST(NumericVariantsTest, RunsOfEqualDigits) {
  const std::vector<Variant> all = AllVariants(u"112");
  std::vector<std::u16string> deletions;
  for (size_t i = 40; i < all.size(); ++i) {
    if (all[i].text.size() == 2) deletions.push_back(all[i].text);
  }
  // Only the last "1" of the run is deleted; equal neighbours are not exchanged.
  EXPECT_EQ(deletions, (std::vector<std::u16string>{u"12", u"11"}));
  size_t exchanged = 0;
  for (const Variant& v : all) exchanged += v.text == u"121";
  EXPECT_EQ(exchanged, 1u);  // equal neighbours at position 0 are not exchanged
}

TEST(NumericVariantsTest, EditFlagsAndLengthLimit) {
  EXPECT_EQ(AllVariants(u"12", {true, false, false, false}).size(), 30u);
  EXPECT_EQ(AllVariants(u"12", {false, true, false, false}).size(), 2u);
  EXPECT_EQ(AllVariants(u"12", {false, false, true, false}).size(), 18u);
  EXPECT_EQ(AllVariants(u"12", {false, false, false, true}).size(), 1u);
  EXPECT_EQ(AllVariants(std::u16string(38, u'1')).size(), 390u + 38u * 9u + 1u);
  EXPECT_TRUE(AllVariants(std::u16string(39, u'1')).empty());
  EXPECT_EQ(AllVariants(u"").size(), 10u);
}

TEST(EvaluationPlanTest, MinimumCandidates) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> counts;  // (candidates, records)
    uint32_t maxResults;
    uint64_t words;
    uint32_t expected;
  };
  const Case cases[] = {
      {{{1, 300}}, 200, 4, 1},                 // never above 600: everything
      {{{1, 300}}, 200, 1, 0},                 // one word: minimum 0
      {{{5, 1000}, {2, 2000}}, 200, 3, 1},     // would be 4, half the words is 1
      {{{5, 1000}, {2, 2000}}, 200, 10, 4},    // above 600 at entry 5
      {{{5, 1000}, {2, 2000}}, 50, 10, 4},     // limit raised to 100: above 300 at 5
      {{{63, 10}, {70, 400}}, 100, 200, 62},   // 63 and more share the last entry
      {{{1, 5000}}, 200, 10, 1},               // the cut at entry 1 stays at 1
      {{{2, 700}}, 200, 10, 1},
      {{{3, 700}}, 200, 10, 2},
  };
  for (const Case& c : cases) {
    CountHistogram h{};
    for (auto [n, records] : c.counts) h[std::min<uint32_t>(n, 63)] += records;
    EXPECT_EQ(MinimumCandidates(h, c.maxResults, c.words), c.expected)
        << "first count " << c.counts[0].first << " words " << c.words;
    EXPECT_LE(c.expected, MinimumCandidatesAtMost(c.words));
  }
  EXPECT_EQ(MinimumCandidatesAtMost(10), 5u);
  EXPECT_EQ(MinimumCandidatesAtMost(1), 0u);
  EXPECT_EQ(MinimumCandidatesAtMost(1000), 62u);
}

TEST(EvaluationPlanTest, CandidatesOfTheMostCovered) {
  CountHistogram h{};
  h[1] = 5000;
  h[3] = 8;
  h[4] = 2;
  h[63] = 1;
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 1), 63u);
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 2), 4u);
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 3), 4u);
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 11), 3u);
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 12), 1u);
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 6000), 0u);  // fewer records
  EXPECT_EQ(CandidatesOfTheMostCovered(h, 0), 0u);
}

TEST(EvaluationPlanTest, TaskRanges) {
  using R = std::vector<RecordRange>;
  EXPECT_EQ(EvaluationRanges(12000), (R{{0, 5000}, {5000, 12000}}));
  EXPECT_EQ(EvaluationRanges(7499), (R{{0, 5000}, {5000, 7499}}));
  EXPECT_EQ(EvaluationRanges(7498), (R{{0, 7498}}));
  EXPECT_EQ(EvaluationRanges(1), (R{{0, 1}}));
  EXPECT_EQ(EvaluationRanges(17499), (R{{0, 5000}, {5000, 10000}, {10000, 15000}, {15000, 17499}}));
  EXPECT_EQ(EvaluationRanges(17498), (R{{0, 5000}, {5000, 10000}, {10000, 17498}}));
}

TEST(CandidateGroupingTest, RunsPerRecordInOccurrenceOrder) {
  // Both sorts: the comparison sort of short lists and of query word
  // indexes beyond the radix key (3000 words), and the radix sort with keys
  // of a few query words and of many over records up to the last index.
  struct Case {
    size_t n;
    uint32_t words;
    uint32_t records;
  };
  for (const Case& c : {Case{40, 3, 10}, Case{20000, 3, 5000}, Case{30000, 3000, 7500},
                        Case{25000, 1000, 1u << 23}}) {
    const size_t n = c.n;
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<FullResItem> candidates;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t record = rng() % c.records;
      candidates.emplace_back(record * 512 + rng() % 3, (rng() % 1000) / 1000.0f,
                              static_cast<uint16_t>(rng() % c.words), uint8_t(rng()), rng() % 100);
    }
    std::vector<FullResItem> expected = candidates;
    std::stable_sort(expected.begin(), expected.end(), FullResItemByOccurrence());
    std::vector<uint32_t> starts;
    CountHistogram histogram;
    histogram.fill(7);
    const uint32_t records = GroupCandidatesByRecord(candidates, starts, histogram);

    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(candidates[i].GetRWIndex(), expected[i].GetRWIndex());
      EXPECT_EQ(candidates[i].GetQryCnt(), expected[i].GetQryCnt());
      EXPECT_EQ(candidates[i].GetScoreInt(), expected[i].GetScoreInt());
    }
    ASSERT_EQ(starts.size(), records + 1u);
    EXPECT_EQ(starts.front(), 0u);
    EXPECT_EQ(starts.back(), n);
    CountHistogram counted{};
    for (uint32_t r = 0; r < records; ++r) {
      const uint32_t record = candidates[starts[r]].GetRWIndex() >> 9;
      EXPECT_EQ(candidates[starts[r + 1] - 1].GetRWIndex() >> 9, record);
      if (r + 1 < records) {
        EXPECT_NE(candidates[starts[r + 1]].GetRWIndex() >> 9, record);
      }
      ++counted[std::min<uint32_t>(starts[r + 1] - starts[r], 63)];
    }
    EXPECT_EQ(histogram, counted);
  }
  std::vector<FullResItem> none;
  std::vector<uint32_t> starts;
  CountHistogram histogram;
  EXPECT_EQ(GroupCandidatesByRecord(none, starts, histogram), 0u);
  EXPECT_EQ(starts, std::vector<uint32_t>{0});
}

TEST(RecordCountsTest, WalkingCountAgreesWithCountingCandidates) {
  // Occurrence lists over 3000 records, some records in far more than the
  // counts hold. The first lists mark their records; the others count the
  // marked records first and the unmarked ones later. The walking count
  // must give what counting the same candidates gives, visit exactly the
  // occurrences asked for and keep marks and flags apart from the counts.
  constexpr uint32_t kRecords = 3000;
  std::mt19937 rng(5);
  std::vector<std::vector<RWIndex_t>> lists(40);
  for (auto& list : lists) {
    for (uint32_t n = rng() % 400; n > 0; --n) list.push_back((rng() % kRecords) * 512 + rng() % 4);
    for (uint32_t n = rng() % 10; n > 0; --n) list.push_back(17 * 512);  // saturates
    std::sort(list.begin(), list.end());
  }
  RecordCounts counts;
  for (int round = 0; round < 2; ++round) {  // the second after Clear
    std::vector<FullResItem> candidates;
    std::vector<bool> marked(kRecords, false);
    counts.Prepare(kRecords);
    for (size_t l = 0; l < 10; ++l) {
      ASSERT_TRUE(counts.CountAndMark(lists[l]));
      for (RWIndex_t rw : lists[l]) {
        marked[RWIndexRecord(rw)] = true;
        candidates.emplace_back(rw, 1.0f, 0, 5, 0);
      }
    }
    for (size_t l = 10; l < lists.size(); ++l) {
      std::vector<size_t> visited, expected;
      for (size_t k = 0; k < lists[l].size(); ++k) {
        if (marked[RWIndexRecord(lists[l][k])]) expected.push_back(k);
      }
      ASSERT_TRUE(counts.CountMarked(lists[l], [&](size_t k) { visited.push_back(k); }));
      EXPECT_EQ(visited, expected) << l;
    }
    counts.FlagList(lists[39]);
    for (size_t l = 10; l < lists.size(); ++l) {
      ASSERT_TRUE(counts.CountUnmarked(lists[l]));
      for (RWIndex_t rw : lists[l]) candidates.emplace_back(rw, 1.0f, 0, 5, 0);
    }
    CountHistogram walked;
    counts.WalkedHistogram(walked);
    const uint32_t walkedRecords = counts.Records();
    std::vector<uint32_t> of(kRecords);
    for (uint32_t r = 0; r < kRecords; ++r) {
      of[r] = counts.Of(r);
      EXPECT_EQ(counts.Marked(r), marked[r]) << r;
    }
    EXPECT_TRUE(counts.Flagged(RWIndexRecord(lists[39][0])));
    counts.Clear();

    CountHistogram counted;
    ASSERT_TRUE(counts.Count(candidates, kRecords, counted));
    EXPECT_EQ(walked, counted);
    EXPECT_EQ(walkedRecords, counts.Records());
    EXPECT_EQ(counts.Of(17), RecordCounts::kSaturated);
    for (uint32_t r = 0; r < kRecords; ++r) EXPECT_EQ(of[r], counts.Of(r)) << r;
    counts.Clear();
  }
  // A record beyond those prepared, whichever walk meets it.
  const std::vector<RWIndex_t> beyond = {3 * 512, 10 * 512};
  counts.Prepare(10);
  EXPECT_FALSE(counts.CountAndMark(beyond));
  EXPECT_FALSE(counts.CountMarked(beyond, [](size_t) {}));
  EXPECT_FALSE(counts.CountUnmarked(beyond));
  counts.Clear();
  counts.Prepare(0);
  EXPECT_FALSE(counts.CountMarked(beyond, [](size_t) {}));
  counts.Clear();
}

TEST(WordVerifierTest, SameSimilarityAsLevenshtein) {
  std::mt19937 rng(5);
  auto random = [&](size_t len, char16_t base, uint32_t alphabet) {
    std::u16string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char16_t>(base + rng() % alphabet));
    return s;
  };
  struct Case {
    size_t maxLen;
    char16_t base;  // words of wide characters and of more than 64 units
  };
  for (const Case& c : {Case{12, u'a'}, Case{70, u'a'}, Case{10, u'\u0400'}}) {
    for (int i = 0; i < 2000; ++i) {
      const std::u16string word = random(1 + rng() % c.maxLen, c.base, 4);
      const std::u16string stored = random(rng() % (c.maxLen + 1), c.base, 4);
      const double threshold = (rng() % 120) / 100.0;
      const WordVerifier verifier(word, threshold);
      const double expected = Levenshtein::ComputeStrOvrlp(stored.data(), int(stored.size()),
                                                           word.data(), int(word.size()));
      EXPECT_EQ(verifier.Similarity(stored), expected) << i;
      // Below the threshold the comparison may stop early, with any lower value.
      const double checked = verifier.SimilarityIfAtLeastThreshold(stored);
      if (expected >= threshold) {
        EXPECT_EQ(checked, expected) << i;
      } else {
        EXPECT_LT(checked, threshold) << i;
      }
    }
  }
  const WordVerifier schmidt(u"SCHMIDT");
  EXPECT_NEAR(schmidt.Similarity(u"SCHMITT"), 0.9336734693, 1e-9);
  EXPECT_EQ(schmidt.Similarity(u""), 0.0);
  EXPECT_EQ(schmidt.Similarity(u"SCHMIDT"), 1.0);
}

TEST(QuerySplitTest, Steps) {
  struct Case {
    std::vector<uint32_t> freq;
    uint32_t records;
    std::vector<int32_t> steps;  // by query index
  };
  const Case cases[] = {
      {{2000, 40}, 5000, {3, 1}},
      {{40, 2000}, 5000, {1, 3}},
      {{2000, 1500}, 5000, {3, 3}},
      {{300, 40}, 5000, {1, 1}},            // 0.06 but only 300 occurrences
      {{1200, 40}, 20000, {2, 1}},          // 0.06 and 1200 occurrences
      {{12000, 40}, 100000, {2, 1}},        // more than 10000 occurrences
      {{1200, 1100, 40}, 20000, {2, 1, 1}},  // at most one word of step 2
      {{30000, 1200}, 20000, {3, 1}},       // the last word stays in step 1
      {{10, 40}, 5000, {1, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<QueryItemFreq> plan = PlanQuerySplit(c.freq, c.records);
    ASSERT_EQ(plan.size(), c.freq.size());
    std::vector<int32_t> steps(plan.size());
    for (const QueryItemFreq& e : plan) {
      steps[e.QueryIndex] = e.SearchCallIndex;
      EXPECT_EQ(e.Freq, c.freq[e.QueryIndex]);
      EXPECT_DOUBLE_EQ(e.RelativeFreq, double(e.Freq) / c.records);
    }
    EXPECT_EQ(steps, c.steps) << "first freq " << c.freq[0];
    for (size_t i = 1; i < plan.size(); ++i) EXPECT_GE(plan[i - 1].RelativeFreq, plan[i].RelativeFreq);
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
