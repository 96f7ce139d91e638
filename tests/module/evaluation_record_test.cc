// Scoring one candidate record: pairing, pair weights, field edges, masks,
// evaluation types, the search map and merge data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "module/record_evaluator.h"
#include "module/search_refs.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

constexpr uint32_t kRecord = 7;  // record index of every candidate below

FullResItem Candidate(uint32_t word, uint16_t queryWord, float score, uint8_t len = 5,
                      uint32_t freq = 1) {
  return FullResItem(kRecord * 512 + word, score, queryWord, len, freq);
}

struct Runs {
  std::vector<uint32_t> fields;
  std::vector<uint32_t> counts;
};

class RecordEvaluatorTest : public ::testing::Test {
 protected:
  RecordEvaluatorTest() : m_query(SorvQuery::Create(eQueryTypeBoth)) {
    for (float& w : m_fieldWeights) w = 1.0f;
    // Pairs weigh 1.0 and the record norm is its word count unless a test
    // chooses otherwise.
    Params().SetTargetWeight(static_cast<eWeightEval>(0));
  }

  void AddWords(int n, uint16_t fieldID = 0) {
    for (int i = 0; i < n; ++i) m_query->InsertQueryWord(u"word", 1.0f, eStrText, fieldID, 0);
  }
  QueryParameters& Params() { return m_query->GetQueryParams(); }

  // Evaluates with everything accepted unless the test set a threshold.
  StoreRef Evaluate(const std::vector<FullResItem>& candidates, const Runs& runs,
                    float logLenNorm = 0, float lenFreqNorm = 0, bool normsComputed = true) {
    RecordEvaluator evaluator(m_query.get(), m_fieldWeights, 1024, normsComputed);
    StoreRef store(ResultsStore::Create());
    store->SetModuleCount(1);
    evaluator.FieldIDs() = runs.fields;
    evaluator.RunCounts() = runs.counts;
    evaluator.Evaluate(candidates, 4242, logLenNorm, lenFreqNorm, *store);
    return store;
  }

  QueryRef m_query;
  float m_fieldWeights[1024];
};

TEST_F(RecordEvaluatorTest, EvaluationTypesOfOneExactMatch) {
  // Two query words of weight 1.0, one matched exactly in a record of three
  // words of one field; pairs weigh 1.0 and the norm is the word count.
  AddWords(2);
  Params().SetMinThreshold(0.0);
  struct Case {
    eQueryType type;
    float score;
  };
  for (const Case& c : {Case{eQueryTypeQuery, 0.5f}, Case{eQueryTypeTarget, 1.0f / 3},
                        Case{eQueryTypeBoth, std::sqrt(1.0f / 6)}}) {
    m_query->SetQueryEvaluationType(c.type);
    StoreRef store = Evaluate({Candidate(1, 0, 1.0f)}, {{1}, {3}});
    ASSERT_EQ(store->size(), 1u) << c.type;
    const ResItem64& r = store->GetResults()[0];
    EXPECT_EQ(r.GetRecID(), 4242u);
    EXPECT_NEAR(r.GetScore(), c.score, 2e-5) << c.type;
    ASSERT_EQ(r.GetFieldEdges().size(), 1u);
    const EdgeItem& f = r.GetFieldEdges()[0];
    EXPECT_EQ(f.GetEdgeWeight(), 1.0f);
    EXPECT_FLOAT_EQ(f.GetQryWeight(), 0.5f);
    EXPECT_FLOAT_EQ(f.GetTargetWeight(), 1.0f / 3);
  }
  // The default threshold 0.8 keeps it out; a one-word record scores 1.0.
  Params().SetMinThreshold(0.8);
  EXPECT_TRUE(Evaluate({Candidate(1, 0, 1.0f)}, {{1}, {3}})->empty());
  m_query->SetQueryEvaluationType(eQueryTypeTarget);
  StoreRef single = Evaluate({Candidate(0, 0, 1.0f)}, {{1}, {1}});
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ(single->GetResults()[0].GetScoreInt(), 50000);
}

TEST_F(RecordEvaluatorTest, BestCandidateTakesTheRecordWord) {
  AddWords(2);
  Params().SetMinThreshold(0.0);
  // Both query words match record word 0 best; word 1 gets the higher score.
  StoreRef store = Evaluate({Candidate(0, 0, 0.9f), Candidate(0, 1, 0.95f), Candidate(2, 0, 0.8f)},
                            {{1, 2}, {2, 1}});
  ASSERT_EQ(store->size(), 1u);
  const std::vector<EdgeItem>& edges = store->GetResults()[0].GetWordEdges();
  ASSERT_EQ(edges.size(), 2u);
  // In field order: record word 0 (field 1) with query group 2, word 2 (field 2) with group 1.
  EXPECT_EQ(edges[0].GetField(), 1);
  EXPECT_EQ(edges[0].GetSubfield(), 1);
  EXPECT_EQ(edges[0].GetQryCnt(), 2);
  EXPECT_EQ(edges[0].GetEdgeWeight(), FixedPointToScore(ScoreToFixedPoint(0.95f)));
  EXPECT_EQ(edges[1].GetField(), 2);
  EXPECT_EQ(edges[1].GetSubfield(), 1);
  EXPECT_EQ(edges[1].GetQryCnt(), 1);
  EXPECT_EQ(edges[1].GetMark(), 1);
  EXPECT_EQ(edges[1].GetQryLen(), 4);
  EXPECT_EQ(edges[1].GetTargetLen(), 5);
  EXPECT_EQ(store->GetResults()[0].GetFieldEdges().size(), 2u);
}

TEST_F(RecordEvaluatorTest, QueryFieldMustMatchRecordField) {
  AddWords(1, 3);
  Params().SetMinThreshold(0.0);
  // Record words 0, 1 are field 2, word 2 is field 3.
  EXPECT_TRUE(Evaluate({Candidate(0, 0, 1.0f), Candidate(1, 0, 1.0f)}, {{2, 3}, {2, 1}})->empty());
  StoreRef store = Evaluate({Candidate(0, 0, 1.0f), Candidate(2, 0, 0.9f)}, {{2, 3}, {2, 1}});
  ASSERT_EQ(store->size(), 1u);
  ASSERT_EQ(store->GetResults()[0].GetWordEdges().size(), 1u);
  EXPECT_EQ(store->GetResults()[0].GetWordEdges()[0].GetField(), 3);
}

TEST_F(RecordEvaluatorTest, TargetMasks) {
  AddWords(3);  // masks are taken for as many field IDs as there are words
  Params().SetMinThreshold(0.0);
  struct Case {
    int16_t mask;
    float fieldScore;
    bool kept;
  };
  const Case cases[] = {{90, 0.85f, false}, {90, 0.95f, true}, {-90, 0.95f, false},
                        {-90, 0.85f, true}, {0, 0.85f, true}};
  for (const Case& c : cases) {
    const int16_t masks[3] = {0, c.mask, 0};
    m_query->SetTargetFieldMasks(masks);
    StoreRef store = Evaluate({Candidate(0, 0, c.fieldScore), Candidate(1, 1, 1.0f)}, {{1, 2}, {1, 1}});
    EXPECT_EQ(store->size(), c.kept ? 1u : 0u) << c.mask << " " << c.fieldScore;
  }
}

TEST_F(RecordEvaluatorTest, SearchMapSelectsEdges) {
  AddWords(1);
  Params().SetMinThreshold(0.0);
  struct Case {
    int32_t map;
    size_t words, fields;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 0}, Case{3, 1, 1}, Case{9, 1, 1}}) {
    Params().SetMap(static_cast<eSearchMap>(c.map));
    StoreRef store = Evaluate({Candidate(0, 0, 1.0f)}, {{1}, {1}});
    ASSERT_EQ(store->size(), 1u);
    EXPECT_EQ(store->GetResults()[0].GetWordEdges().size(), c.words) << c.map;
    EXPECT_EQ(store->GetResults()[0].GetFieldEdges().size(), c.fields) << c.map;
  }
}

TEST_F(RecordEvaluatorTest, PairWeightsAndNorms) {
  AddWords(2);
  Params().SetMinThreshold(0.0);
  m_query->SetQueryEvaluationType(eQueryTypeTarget);
  const std::vector<FullResItem> candidates = {Candidate(0, 0, 1.0f, 5, 100), Candidate(1, 1, 1.0f, 3, 0)};
  const Runs runs{{1}, {4}};
  struct Case {
    int32_t eval;
    bool normsComputed;
    float targetShare;  // the field edge's TargetWeight: pair weights / record norm
  };
  const float ln6 = std::log(6.0f), ln4 = std::log(4.0f);
  const float t100 = FrequencyWeightedLength(100, 5);
  const Case cases[] = {
      {1, true, (ln6 + ln4) / 10.0f},   // ln(len + 1) over LogLenNorm
      {1, false, (ln6 + ln4) / 4.0f},   // no norms yet: the word count
      {2, true, (t100 + ln4) / 20.0f},  // frequency-weighted over LenFreqNorm
      {0, true, 2.0f / 4.0f},
      {4, true, 0.5f},  // module field weight 1.0 / 4 words per pair; norm 1.0 for the run
  };
  for (const Case& c : cases) {
    Params().SetTargetWeight(static_cast<eWeightEval>(c.eval));
    StoreRef store = Evaluate(candidates, runs, 10.0f, 20.0f, c.normsComputed);
    ASSERT_EQ(store->size(), 1u) << c.eval;
    EXPECT_NEAR(store->GetResults()[0].GetFieldEdges()[0].GetTargetWeight(), c.targetShare, 1e-6)
        << c.eval;
  }
  EXPECT_NEAR(FrequencyWeightedLength(1, 5), ln6, 1e-6);
  EXPECT_NEAR(FrequencyWeightedLength(100, 5), 0.733, 1e-3);
}

TEST_F(RecordEvaluatorTest, MergeDataAndSkippedCandidates) {
  AddWords(1);
  Params().SetMinThreshold(0.0);
  m_query->SetStoreMergeData(true);
  // The candidate of query word 5 (from another query) is skipped.
  const std::vector<FullResItem> candidates = {Candidate(1, 5, 1.0f), Candidate(0, 0, 0.9f)};
  StoreRef store = Evaluate(candidates, {{1}, {2}});
  ASSERT_EQ(store->size(), 1u);
  EXPECT_EQ(store->GetResults()[0].GetWordEdges().size(), 1u);
  const std::vector<FullResItem>& kept = store->GetMaestroSearchResults()[0].GetFullRes();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].GetQryCnt(), 5);  // in the order given, not sorted
  // Only candidates of unknown query words: nothing is added.
  EXPECT_TRUE(Evaluate({Candidate(0, 3, 1.0f)}, {{1}, {1}})->empty());
}

TEST_F(RecordEvaluatorTest, SkippedRecordsWouldNotBeAdded) {
  // Whenever the bound says a record cannot reach the threshold, evaluating
  // it adds nothing; whenever it says the record cannot reach a floor, the
  // record scores below it. The same holds for the bound of the words its
  // candidates come from.
  std::mt19937 rng(11);
  AddWords(6);
  size_t skipped = 0, belowFloor = 0, prunedByWords = 0, tooFewCandidates = 0;
  for (int i = 0; i < 4000; ++i) {
    m_query->SetQueryEvaluationType(static_cast<eQueryType>(rng() % 4));
    Params().SetTargetWeight(static_cast<eWeightEval>(rng() % 2 ? 0 : 5));
    Params().SetMinThreshold(0.2 + (rng() % 70) / 100.0);
    const uint32_t words = 1 + rng() % 8;
    Runs runs{{1}, {words}};
    if (words > 2 && rng() % 2) runs = {{1, 2}, {words / 2, words - words / 2}};
    std::vector<FullResItem> candidates;
    const uint32_t n = 1 + rng() % 5;
    for (uint32_t k = 0; k < n; ++k) {
      candidates.push_back(Candidate(rng() % words, static_cast<uint16_t>(rng() % 6),
                                     0.5f + (rng() % 51) / 100.0f));
    }
    std::sort(candidates.begin(), candidates.end(), FullResItemByOccurrence());
    RecordEvaluator evaluator(m_query.get(), m_fieldWeights, 1024, true);
    const bool cannot = evaluator.CannotReachThreshold(candidates);
    const uint16_t floor = static_cast<uint16_t>(rng() % 50000);
    const bool cannotFloor = evaluator.CannotReach(candidates, floor);
    // Stand-ins for the query words of the candidates, each with at least
    // the word's best score, and sometimes for a word without candidates,
    // bound the record as well.
    std::vector<FullResItem> standIns;
    for (const FullResItem& c : candidates) {
      auto same = std::find_if(standIns.begin(), standIns.end(), [&](const FullResItem& s) {
        return s.GetQueryWordIndex() == c.GetQueryWordIndex();
      });
      if (same == standIns.end()) {
        standIns.emplace_back(0, c.GetScore(), c.GetQueryWordIndex(), 5, 0);
      } else if (c.GetScoreInt() > same->GetScoreInt() || rng() % 4 == 0) {
        *same = FullResItem(0, std::max(c.GetScore(), same->GetScore()) + 0.01f * (rng() % 3),
                            c.GetQueryWordIndex(), 5, 0);
      }
    }
    if (rng() % 2) standIns.emplace_back(0, 1.0f, static_cast<uint16_t>(rng() % 6), 5, 0);
    const bool wordsCannot = evaluator.WordsCannotReach(standIns, floor);
    prunedByWords += wordsCannot;
    skipped += cannot;
    belowFloor += cannotFloor && !cannot;
    EXPECT_TRUE(!cannot || cannotFloor) << i;
    const StoreRef store = Evaluate(candidates, runs);
    // Nor can a record with fewer candidates than its words need.
    uint16_t best = 0;
    for (const FullResItem& c : candidates) best = std::max(best, c.GetScoreInt());
    const bool tooFew = candidates.size() < evaluator.CandidatesToReach(best, floor);
    if (tooFew && !store->empty()) {
      EXPECT_LT(store->GetResults()[0].GetScoreInt(), floor) << i;
    }
    tooFewCandidates += tooFew;
    if (cannot) {
      EXPECT_TRUE(store->empty()) << i;
    }
    if (cannotFloor && !store->empty()) {
      EXPECT_LT(store->GetResults()[0].GetScoreInt(), floor) << i;
    }
    if (wordsCannot && !store->empty()) {
      EXPECT_LT(store->GetResults()[0].GetScoreInt(), floor) << i;
    }
  }
  EXPECT_GT(skipped, 500u);
  EXPECT_GT(belowFloor, 300u);
  EXPECT_GT(prunedByWords, 500u);
  EXPECT_GT(tooFewCandidates, 300u);
}

TEST_F(RecordEvaluatorTest, WordBeyondTheRecordRaises) {
  AddWords(1);
  try {
    Evaluate({Candidate(5, 0, 1.0f)}, {{1}, {2}});
    FAIL() << "no exception";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 8);
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
