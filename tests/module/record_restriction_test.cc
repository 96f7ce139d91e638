// Which occurrences a restriction lets through, against the rule applied
// to every occurrence on its own: lists with runs of occurrences per record
// and long gaps, restrictions far sparser and far denser than the list.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "module/record_restriction.h"
#include "module/search_refs.h"
#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

constexpr uint32_t kRecords = 5000;

// Two records carry each ID, so an ID names both of them.
uint64_t IdOf(uint32_t record) { return record / 2 + 1; }

TEST(RecordRestrictionTest, LetsThroughWhatTheRuleAllows) {
  const RecordIdIndex index(kRecords, IdOf);
  std::mt19937 rng(15);
  struct Case {
    double filterShare;  // of the IDs listed as filtering records (0: no filter)
    int32_t op;
    double mergeShare;  // of the IDs in the merge result
    double listShare;   // of the records in the occurrence list
  };
  const Case cases[] = {
      {0.001, eMergeOpNone, 0, 0.9},    {0.9, eMergeOpNone, 0, 0.001},
      {0, eMergeOpWithin, 0.002, 0.95}, {0, eMergeOpWithin, 0.95, 0.002},
      {0, eMergeOpWithin, 0.3, 0.3},    {0, eMergeOpBelow, 0.01, 0.9},
      {0, eMergeOpBelow, 0.9, 0.05},    {0.05, eMergeOpWithin, 0.5, 0.9},
      {0.5, eMergeOpBelow, 0.1, 0.9},
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case& c : cases) {
    std::vector<ResItem64> listed;
    std::map<uint64_t, float> scores;  // the IDs in the merge result
    std::vector<ResItem64> scored;
    for (uint64_t id = 1; id <= IdOf(kRecords - 1); ++id) {
      if (unit(rng) < c.filterShare) listed.emplace_back().Init(1.0f, id);
      if (unit(rng) < c.mergeShare) {
        const float s = static_cast<float>(unit(rng));
        scores[id] = s;
        scored.emplace_back().Init(s, id);
      }
    }
    // Runs of one to three occurrences per listed record, word indexes up
    // to the highest.
    std::vector<uint32_t> list;
    for (uint32_t r = 0; r < kRecords; ++r) {
      if (unit(rng) >= c.listShare) continue;
      const uint32_t run = 1 + rng() % 3;
      for (uint32_t w = 0; w < run; ++w) list.push_back(MakeRWIndex(r, w == 2 ? kMaxWordIndex : w));
    }
    const float threshold = 0.5f;
    QueryRef query(SorvQuery::Create(eQueryTypeBoth));
    PelkFilteringRecords* filter = nullptr;
    if (c.filterShare > 0) {
      filter = PelkFilteringRecords::Create(listed);
      query->SetPelkFilteringRecords(filter);
    }
    StoreRef merged(ResultsStore::Create());
    merged->SetResults(scored);
    if (c.op != eMergeOpNone) query->SetupMergeParams(merged.get(), static_cast<eMergeOp>(c.op), threshold);

    const RecordRestriction restriction(query.get(), index);
    std::vector<size_t> got;
    restriction.ForEachAllowed(list, [&got](size_t k) { got.push_back(k); });
    std::vector<size_t> want;
    for (size_t k = 0; k < list.size(); ++k) {
      const uint64_t id = IdOf(RWIndexRecord(list[k]));
      bool pass = !filter || filter->Find(id);
      const auto found = scores.find(id);
      const float s = found == scores.end() ? -1.0f : merged->GetScoreFromRecID(id);
      if (c.op == eMergeOpWithin) pass &= s > 0.0f && s >= threshold;
      if (c.op == eMergeOpBelow) pass &= s < threshold;
      if (pass) want.push_back(k);
    }
    EXPECT_EQ(got, want) << c.filterShare << " " << c.op << " " << c.mergeShare << " " << c.listShare;
    EXPECT_FALSE(want.empty());
    if (filter) filter->Release();
  }
}

TEST(RecordRestrictionTest, AnAbsentRecordCountsAsMinusOne) {
  struct Case {
    int32_t op;
    std::optional<float> score;
    float threshold;
    bool taken;
  };
  const Case cases[] = {
      {eMergeOpWithin, std::nullopt, -2.0f, false}, {eMergeOpWithin, 0.0f, -1.0f, false},
      {eMergeOpWithin, 0.5f, 0.5f, true},           {eMergeOpBelow, std::nullopt, 0.5f, true},
      {eMergeOpBelow, std::nullopt, -1.0f, false},  {eMergeOpBelow, 0.5f, 0.5f, false},
      {eMergeOpNone, 0.9f, 0.1f, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergeTakes(c.op, c.score, c.threshold), c.taken)
        << c.op << " " << c.score.value_or(-99.0f) << " " << c.threshold;
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
