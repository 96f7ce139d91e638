// A module search end to end: exact, numeric and approximate matches,
// filtering and merging, the task ranges, the log and the query split.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "module/search_refs.h"
#include "module/top_scores.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

using Record = std::vector<std::u16string>;  // words of field 1

class ModuleSearchTest : public ::testing::Test {
 protected:
  // A fixed module holding `records`, record i with ID ids[i] (default
  // i + 1).
  void Build(const std::vector<Record>& records, bool log = false, bool fixate = true,
             const std::vector<uint64_t>& ids = {}) {
    m_module = std::make_unique<Maestro>(m_params, 1, log, LogFolder());
    for (size_t i = 0; i < records.size(); ++i) {
      m_module->InsertRecordHead(ids.empty() ? i + 1 : ids[i]);
      for (const std::u16string& w : records[i]) m_module->InsertItem(w, 1, eStrNotGiven, false);
      m_module->InsertRecord();
    }
    if (fixate) m_module->Fixate();
  }

  // A query accepting every score unless a test sets a threshold.
  QueryRef Query(std::initializer_list<std::u16string> words, eStrType type = eStrNotGiven) {
    QueryRef q(SorvQuery::Create(eQueryTypeBoth));
    for (const std::u16string& w : words) q->InsertQueryWord(w, 1.0f, type, 0, 0);
    q->GetQueryParams().SetMinThreshold(0.0);
    return q;
  }

  StoreRef Search(SorvQuery* q) {
    StoreRef r(m_module->SearchForRecord(q));
    r->Sort();
    return r;
  }

  static std::vector<uint64_t> Ids(ResultsStore& r) {
    std::vector<uint64_t> ids;
    for (const ResItem64& item : r.GetResults()) ids.push_back(item.GetRecID());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static std::string LogFolder() {
    return (std::filesystem::temp_directory_path() / ("sorv_search_log_" + std::to_string(getpid())))
        .string();
  }

  Taker2Parameters m_params;
  std::unique_ptr<Maestro> m_module;
};

TEST_F(ModuleSearchTest, ExactMatchGivesEveryOccurrence) {
  Build({{u"meier"}, {u"hans", u"meier"}, {u"maier"}, {u"meier"}});
  QueryRef q = Query({u"meier"});
  q->GetQueryParams().SetSearchType(static_cast<eDatabaseSearchType>(0));
  StoreRef r = Search(q.get());
  EXPECT_EQ(Ids(*r), (std::vector<uint64_t>{1, 2, 4}));
  for (const ResItem64& item : r->GetResults()) {
    ASSERT_EQ(item.GetWordEdges().size(), 1u);
    const EdgeItem& e = item.GetWordEdges()[0];
    EXPECT_EQ(e.GetEdgeWeight(), 1.0f);
    EXPECT_EQ(e.GetTargetLen(), 5);
    EXPECT_EQ(e.GetTargetFreq(), 3u);
  }
  EXPECT_EQ(r->GetResults()[0].GetScoreInt(), 50000);
  EXPECT_EQ(r->GetResults()[2].GetRecID(), 2u);  // the two-word record ranks last
}

TEST_F(ModuleSearchTest, NumericVariants) {
  Build({{u"12345"}, {u"1244"}, {u"1234"}, {u"129"}, {u"12345679"}});
  {
    // "1234" finds itself, its insertion 12345 (0.8) and substitution 1244 (0.75).
    StoreRef r = Search(Query({u"1234"}, eStrDigits).get());
    ASSERT_EQ(r->size(), 3u);
    const std::vector<ResItem64>& res = r->GetResults();
    EXPECT_EQ(res[0].GetRecID(), 3u);
    EXPECT_EQ(res[1].GetRecID(), 1u);
    EXPECT_EQ(res[1].GetWordEdges()[0].GetEdgeWeight(), FixedPointToScore(40000));
    EXPECT_EQ(res[1].GetWordEdges()[0].GetTargetLen(), 5);
    EXPECT_EQ(res[2].GetRecID(), 2u);
    EXPECT_EQ(res[2].GetWordEdges()[0].GetEdgeWeight(), FixedPointToScore(37500));
    EXPECT_EQ(res[2].GetWordEdges()[0].GetTargetLen(), 4);
  }
  // Three digits classify as short: exact matches only.
  EXPECT_TRUE(Search(Query({u"125"}).get())->empty());
  // Eight digits go to the approximate index: the Levenshtein score (7/8
  // edit similarity, about 0.943), not a variant score.
  StoreRef r = Search(Query({u"12345678"}).get());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_NEAR(r->GetResults()[0].GetWordEdges()[0].GetEdgeWeight(), 0.943, 1e-3);
}

TEST_F(ModuleSearchTest, SearchTypes) {
  Build({{u"schmitt"}, {u"schmidt", u"karl"}});
  for (int32_t type : {0, 1, 2}) {
    QueryRef q = Query({u"schmidx"});
    q->GetQueryParams().SetSearchType(static_cast<eDatabaseSearchType>(type));
    StoreRef r = Search(q.get());
    ASSERT_EQ(r->size(), type == 0 ? 0u : 2u) << type;
    for (const ResItem64& item : r->GetResults()) {
      const EdgeItem& e = item.GetWordEdges()[0];
      const float score = e.GetEdgeWeight();
      EXPECT_EQ(e.GetTargetLen(), 7);
      if (type == 1) {
        // The index's own percentage.
        EXPECT_NEAR(score * 100, std::round(score * 100), 1e-3);
      } else {
        // Levenshtein against SCHMITT (two edits) and SCHMIDT (one edit).
        EXPECT_NEAR(score, item.GetRecID() == 1 ? 0.841837 : 0.933673, 1e-4);
      }
    }
  }
  // A verified candidate below the threshold is dropped.
  QueryRef q = Query({u"schmidx"});
  q->GetQueryParams().SetMinStrOvrlpThreshold(90);
  StoreRef r = Search(q.get());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->GetResults()[0].GetRecID(), 2u);
}

TEST_F(ModuleSearchTest, FilteringRecordsAndMerging) {
  // Record IDs 1, 2, 3, 3, 4; the two records of ID 3 count together.
  const std::vector<Record> records(5, Record{u"anna"});
  const std::vector<uint64_t> ids = {1, 2, 3, 3, 4};
  std::vector<ResItem64> listed(2);
  listed[0].Init(1.0f, 1);
  listed[1].Init(0.2f, 3);
  PelkFilteringRecords* filter = PelkFilteringRecords::Create(listed);
  StoreRef earlier(ResultsStore::Create());
  std::vector<ResItem64> scored(3);
  scored[0].Init(0.9f, 1);
  scored[1].Init(0.3f, 2);
  scored[2].Init(0.6f, 3);
  earlier->SetResults(scored);
  struct Case {
    bool filtered;
    int32_t op;
    float threshold;
    std::vector<uint64_t> ids;
  };
  const Case cases[] = {
      {true, eMergeOpNone, 0.5f, {1, 3, 3}},
      {false, eMergeOpWithin, 0.5f, {1, 3, 3}},
      {false, eMergeOpBelow, 0.5f, {2, 4}},  // absent 4 counts as -1
      {false, eMergeOpBelow, -2.0f, {}},
      {false, 7, 0.5f, {}},
      {true, eMergeOpWithin, 0.7f, {1}},
      {true, eMergeOpBelow, 0.7f, {3, 3}},
  };
  // The open module tests every occurrence; the fixed one works with record
  // indexes: both give the same.
  for (bool fixate : {false, true}) {
    Build(records, false, fixate, ids);
    for (const Case& c : cases) {
      QueryRef q = Query({u"anna"});
      if (c.filtered) q->SetPelkFilteringRecords(filter);
      if (c.op != eMergeOpNone) q->SetupMergeParams(earlier.get(), static_cast<eMergeOp>(c.op), c.threshold);
      EXPECT_EQ(Ids(*Search(q.get())), c.ids) << fixate << " " << c.filtered << " " << c.op;
    }
  }
  filter->Release();
}

TEST_F(ModuleSearchTest, WordsThatAreNotSearched) {
  Build({{u"anna"}, {u"    "}});
  for (const std::u16string& w : {std::u16string(u"    "), std::u16string(300, u'a')}) {
    StoreRef r(m_module->SearchForRecord(Query({w}).get()));
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(r->GetMaestroSearchResults().size(), 1u);
  }
}

TEST_F(ModuleSearchTest, EvaluationTasksCoverEveryRecord) {
  // 12,000 candidate records: one task of 5000 and one of 7000.
  Build(std::vector<Record>(12000, Record{u"alpha"}));
  QueryRef q = Query({u"alpha"});
  q->GetQueryParams().SetMaximumResults(20000);
  StoreRef r = Search(q.get());
  EXPECT_EQ(r->size(), 12000u);
  EXPECT_EQ(Ids(*r).back(), 12000u);
}

TEST_F(ModuleSearchTest, LogRecordPerSearch) {
  std::filesystem::remove_all(LogFolder());
  Build({{u"anna"}, {u"anna"}, {u"anna", u"berta"}, {u"carl"}}, true);
  QueryRef q = Query({u"anna"});
  StoreRef r(m_module->SearchForRecord(q.get()));
  StoreRef none(m_module->SearchForRecord(Query({u"zzzz"}).get()));
  std::ifstream in(LogFolder() + "/Maestro_1.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  const std::string head = "Query '" + q->GetQueryGuidString() + "' - Maestro: '1':\n";
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  std::istringstream lines(log.substr(head.size()));
  const char* labels[] = {"\tTotal search time:    ", "\tExact search time:    ",
                          "\tACE search time:      ", "\tStrOvrlp search time: ",
                          "\tEvaluate search time: "};
  std::string line;
  for (const char* label : labels) {
    std::getline(lines, line);
    EXPECT_EQ(line.rfind(label, 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "ms");
  }
  std::getline(lines, line);
  EXPECT_EQ(line, "\tResult count:        4");
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  EXPECT_FALSE(std::getline(lines, line));  // the search without candidates wrote nothing
  m_module.reset();
  std::filesystem::remove_all(LogFolder());
}

TEST_F(ModuleSearchTest, FrequentWordsPruneNothingThatRanks) {
  // 40,000 records of a state (one of four), a street type (one of
  // three), a town (one of 60), a given name (one of 400), a surname (one
  // of 8000) and a house number. Each query is searched as it is, which
  // walks the frequent words apart, and again keeping merge data, which
  // walks every occurrence alike: the ranked records, scores and word
  // edges must be the same, and so must the logged count of records.
  const std::u16string states[] = {u"nsw", u"vic", u"qld", u"tas"};
  const std::u16string streets[] = {u"street", u"road", u"avenue"};
  auto name = [](const char16_t* stem, uint32_t i) {
    std::u16string s(stem);
    for (; i > 0; i /= 20) s.push_back(char16_t(u'a' + i % 20));
    return s;
  };
  std::mt19937 rng(3);
  std::vector<Record> records(40000);
  for (Record& r : records) {
    const uint32_t pick = rng() % 400;
    r = {states[rng() % 4], streets[rng() % 3], name(u"town", rng() % 60),
         name(u"given", pick * pick / 400), name(u"sur", rng() % 8000),
         std::u16string(1, char16_t(u'1' + rng() % 9)) + char16_t(u'0' + rng() % 10)};
  }
  records.push_back({u"solo"});
  records.push_back({u"solo", states[0]});
  records.push_back({u"solo", states[0], streets[0]});
  for (int k = 0; k < 12; ++k) records.push_back({u"duo", states[0]});
  for (bool log : {false, true}) {
    std::filesystem::remove_all(LogFolder());
    Build(records, log);
    for (int i = 0; i < 60; ++i) {
      Record words = records[rng() % 40000];
      if (i % 3 == 0) words[4] = name(u"sur", rng() % 8000);  // another surname
      if (i % 4 == 2) words[3].insert(2, u"x");               // a misspelt name
      if (i % 5 == 1) words.resize(3);                        // frequent words only
      // A heavy rare word and a light one beside frequent ones, one of them
      // twice: records of the frequent words alone have the most
      // candidates, the best records of the light word give a low floor,
      // and the record of the heavy word alone would score high but has
      // too few candidates.
      std::vector<float> weights(words.size(), 1.0f);
      double threshold = i % 6 == 5 ? 0.6 : 0.25;
      if (i % 10 == 9) {
        words = {states[0], states[0], streets[0], u"solo", u"duo"};
        weights = {1.0f, 1.0f, 1.0f, 8.0f, 1.0f};
        threshold = 0.1;
      }
      const uint32_t top = i % 7 == 0 ? 1 : i % 7 == 1 ? 300 : i % 7 == 3 ? 20000 : 10;
      const eQueryType type = static_cast<eQueryType>(i % 4);
      std::vector<QueryRef> queries;
      for (bool merging : {false, true}) {
        QueryRef q(SorvQuery::Create(type));
        for (size_t w = 0; w < words.size(); ++w) {
          q->InsertQueryWord(words[w], weights[w], eStrNotGiven, 0, 0);
        }
        q->GetQueryParams().SetMinThreshold(threshold);
        q->GetQueryParams().SetMaximumResults(top);
        q->SetStoreMergeData(merging);
        q->SetAutoQuerySplitting(false);
        queries.push_back(std::move(q));
      }
      StoreRef pruned = Search(queries[0].get());
      StoreRef walked = Search(queries[1].get());
      ASSERT_EQ(pruned->size(), walked->size()) << i;
      for (size_t k = 0; k < pruned->size(); ++k) {
        const ResItem64& a = pruned->GetResults()[k];
        const ResItem64& b = walked->GetResults()[k];
        EXPECT_EQ(a.GetRecID(), b.GetRecID()) << i << " " << k;
        EXPECT_EQ(a.GetScoreInt(), b.GetScoreInt()) << i << " " << k;
        ASSERT_EQ(a.GetWordEdges().size(), b.GetWordEdges().size()) << i << " " << k;
        for (size_t e = 0; e < a.GetWordEdges().size(); ++e) {
          EXPECT_EQ(a.GetWordEdges()[e].GetSubfield(), b.GetWordEdges()[e].GetSubfield());
          EXPECT_EQ(a.GetWordEdges()[e].GetEdgeWeightInt(), b.GetWordEdges()[e].GetEdgeWeightInt());
        }
      }
    }
    m_module.reset();
    if (log) {
      // Two log records per query, the pruned search's first.
      std::ifstream in(LogFolder() + "/Maestro_1.log");
      std::vector<std::string> counts;
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("\tResult count:", 0) == 0) counts.push_back(line);
      }
      ASSERT_EQ(counts.size(), 120u);
      for (size_t k = 0; k < counts.size(); k += 2) EXPECT_EQ(counts[k], counts[k + 1]) << k;
    }
    std::filesystem::remove_all(LogFolder());
  }
}

TEST_F(ModuleSearchTest, RecordsOfFrequentWordsAloneSettleTheMinimum) {
  // 3000 records hold the three frequent words (one of them twice in some
  // records), 500 records only the heavy rare word, and 5 records all of
  // the query. The records of frequent words alone, uncounted while the
  // rare words' records are evaluated, have 3 or 4 candidates each: enough
  // to raise the histogram's minimum above the 1 of the rare word's
  // records, which the search must then not evaluate. Searched with merge
  // data (which counts every occurrence alike), without, and as a module of
  // several sharing a floor (whose first level, the best-covered records,
  // needs no full count though the minimum does), the ranked records and
  // scores must be the same.
  std::vector<Record> records;
  for (int i = 0; i < 3000; ++i) {
    records.push_back({u"fa", u"fb", u"fc"});
    if (i % 3 == 0) records.back().push_back(u"fa");
  }
  for (int i = 0; i < 500; ++i) records.push_back({u"heavy"});
  for (int i = 0; i < 5; ++i) {
    records.push_back({u"fa", u"fb", u"fc", u"heavy", u"rb", u"rc", u"rd", u"re"});
  }
  Build(records);
  for (const uint32_t top : {1u, 10u, 100u}) {
    std::vector<StoreRef> stores;
    enum Mode { kPlain, kMerging, kSharedFloor };
    for (const Mode mode : {kMerging, kPlain, kSharedFloor}) {
      QueryRef q(SorvQuery::Create(eQueryTypeBoth));
      const std::pair<const char16_t*, float> words[] = {
          {u"fa", 1.0f}, {u"fb", 1.0f}, {u"fc", 1.0f}, {u"heavy", 8.0f},
          {u"rb", 4.0f}, {u"rc", 4.0f}, {u"rd", 4.0f}, {u"re", 4.0f}};
      for (const auto& [word, weight] : words) q->InsertQueryWord(word, weight, eStrNotGiven, 0, 0);
      q->GetQueryParams().SetMinThreshold(0.1);
      q->GetQueryParams().SetMaximumResults(top);
      q->SetStoreMergeData(mode == kMerging);
      q->SetAutoQuerySplitting(false);
      if (mode == kSharedFloor) {
        TopScores floor(TopScores::CountFor(q->GetQueryParams()));
        stores.emplace_back(m_module->SearchForRecord(q.get(), &floor));
        stores.back()->Sort();
      } else {
        stores.push_back(Search(q.get()));
      }
    }
    for (size_t s = 1; s < stores.size(); ++s) {
      ASSERT_EQ(stores[0]->size(), stores[s]->size()) << top << " " << s;
      for (size_t k = 0; k < stores[0]->size(); ++k) {
        EXPECT_EQ(stores[0]->GetResults()[k].GetRecID(), stores[s]->GetResults()[k].GetRecID());
        EXPECT_EQ(stores[0]->GetResults()[k].GetScoreInt(),
                  stores[s]->GetResults()[k].GetScoreInt());
      }
    }
  }
}

class QuerySplitSearchTest : public ModuleSearchTest {
 protected:
  // 5000 records: "common" in 2000 of them, "rare" in 40, both in 20.
  void SetUp() override {
    std::vector<Record> records(5000);
    for (size_t i = 0; i < records.size(); ++i) {
      std::u16string filler(u"wq");
      filler.push_back(char16_t(u'a' + i % 26));
      filler.push_back(char16_t(u'a' + i / 26 % 26));
      records[i].push_back(filler);
      if (i < 2000) records[i].push_back(u"common");
      if (i >= 1980 && i < 2020) records[i].push_back(u"rare");
      if (i >= 3000) records[i].push_back(u"frequent");
    }
    Build(records);
  }
};

TEST_F(QuerySplitSearchTest, SplitFindsWhatThePlainSearchFinds) {
  for (double threshold : {0.8, 0.5}) {
    QueryRef split = Query({u"common", u"rare"});
    split->GetQueryParams().SetMinThreshold(threshold);
    split->GetQueryParams().SetMaximumResults(5000);
    QueryRef plain(split->Clone());
    plain->SetAutoQuerySplitting(false);
    StoreRef a = Search(split.get());
    StoreRef b = Search(plain.get());
    ASSERT_FALSE(a->empty());
    std::vector<std::pair<uint64_t, uint16_t>> ra, rb;
    for (const ResItem64& r : a->GetResults()) ra.push_back({r.GetRecID(), r.GetScoreInt()});
    for (const ResItem64& r : b->GetResults()) {
      // The plain search also finds records without the rare word; the split
      // one looks only among records that have it.
      if (r.GetRecID() > 1980 && r.GetRecID() <= 2020) rb.push_back({r.GetRecID(), r.GetScoreInt()});
    }
    std::sort(ra.begin(), ra.end());
    std::sort(rb.begin(), rb.end());
    EXPECT_EQ(ra, rb) << threshold;
  }
}

// The rare word ranks first the records that hold little else; the records
// that also hold the frequent word come first only when both are evaluated.
TEST_F(QuerySplitSearchTest, SplitKeepsTheRecordsThePlainSearchRanksFirst) {
  QueryRef split = Query({u"common", u"rare"});
  split->GetQueryParams().SetMaximumResults(2);
  split->GetQueryParams().SetMinThreshold(0.3);
  QueryRef plain(split->Clone());
  plain->SetAutoQuerySplitting(false);
  StoreRef a = Search(split.get());
  StoreRef b = Search(plain.get());
  ASSERT_EQ(a->size(), 20u);  // tied at the cut
  ASSERT_EQ(b->size(), 20u);
  for (size_t i = 0; i < a->size(); ++i) {
    EXPECT_EQ(a->GetResults()[i].GetScoreInt(), b->GetResults()[i].GetScoreInt());
    EXPECT_LE(a->GetResults()[i].GetRecID(), 2000u);  // holds both words
  }
}

TEST_F(QuerySplitSearchTest, UnsuccessfulSplitsGiveEmptyStores) {
  // Every word frequent: the query is searched whole.
  QueryRef frequent = Query({u"common", u"frequent"});
  QueryRef whole(frequent->Clone());
  whole->SetAutoQuerySplitting(false);
  EXPECT_EQ(Ids(*Search(frequent.get())), Ids(*Search(whole.get())));
  EXPECT_EQ(Search(frequent.get())->size(), 4000u);
  // The rare step finds nothing and there is no middle step.
  StoreRef none = Search(Query({u"common", u"nowhere"}).get());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(none->GetMaestroSearchResults().empty());
  // The same query unsplit finds the common records.
  QueryRef plain = Query({u"common", u"nowhere"});
  plain->SetAutoQuerySplitting(false);
  EXPECT_EQ(Search(plain.get())->size(), 2000u);  // a threshold of 0 keeps every result
}

TEST_F(ModuleSearchTest, PrecisionKeepsTenTimesTheResults) {
  // "common" in 1500 of 2000 records (searched last), "rare" in 40 records
  // whose other words differ in length, so that their scores differ.
  std::vector<Record> records(2000, Record{u"filler"});
  for (size_t i = 0; i < records.size(); ++i) {
    if (i < 1500) records[i].push_back(u"common");
    if (i >= 1460 && i < 1500) records[i].push_back(u"rare" + std::u16string(i - 1455, u'x'));
    if (i >= 1460 && i < 1500) records[i].push_back(u"rare");
  }
  Build(records);
  for (bool precision : {false, true}) {
    QueryRef q = Query({u"common", u"rare"});
    q->GetQueryParams().SetMinThreshold(0.3);
    q->GetQueryParams().SetMaximumResults(2);
    q->GetQueryParams().SetOptimizeForPrecision(precision);
    EXPECT_EQ(Search(q.get())->size(), precision ? 20u : 2u);
  }
}

TEST_F(QuerySplitSearchTest, QueryFrequencies) {
  QueryRef q = Query({u"common", u"rare", u"    ", u"nowhere"});
  std::vector<uint32_t> freq;
  m_module->QueryFrequencies(q.get(), freq);
  EXPECT_EQ(freq, (std::vector<uint32_t>{2000, 40, 0, 0}));

  // A near word counts the occurrences of its approximate matches as the
  // search type and the index's threshold allow, asked in turn of one module.
  const struct {
    eDatabaseSearchType type;
    float aceThreshold;
    uint32_t expected;
  } cases[] = {{eSearchApproximateVerified, 0.7f, 2000},
               {eSearchExact, 0.7f, 0},
               {eSearchApproximate, 0.99f, 0},
               {eSearchApproximate, 0.7f, 2000}};
  for (const auto& c : cases) {
    QueryRef near = Query({u"commen"});
    near->GetQueryParams().SetSearchType(c.type);
    near->GetQueryParams().SetMinACEThreshold(c.aceThreshold);
    m_module->QueryFrequencies(near.get(), freq);
    EXPECT_EQ(freq, std::vector<uint32_t>{c.expected}) << c.type << " " << c.aceThreshold;
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
