// The database search over all modules: the same records give the same
// ranked results in memory, saved and loaded, and in disk mode, with one
// module or many.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundations/work_pool.h"
#include "module/scratch_pool.h"
#include "module/search_refs.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

using Fields = std::vector<std::u16string>;  // one value per field, words split by spaces

const char* const kGiven[] = {"anna", "peter", "maria", "thomas", "julia", "michael", "laura",
                              "stefan", "sarah", "andreas", "lisa", "daniel", "claudia", "markus"};
const char* const kSurnames[] = {"mueller", "schmidt", "schneider", "fischer", "weber", "meyer",
                                 "wagner", "becker", "schulz", "hoffmann", "koch", "richter",
                                 "klein", "wolf", "neumann", "schwarz", "zimmermann", "braun"};
const char* const kStreets[] = {"hauptstrasse", "schulweg", "gartenstrasse", "bahnhofstrasse",
                                "dorfstrasse", "bergweg", "lindenallee", "kirchplatz"};
const char* const kTowns[] = {"berlin", "hamburg", "muenchen", "koeln", "frankfurt",
                              "stuttgart", "duesseldorf", "leipzig", "dresden", "hannover"};

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::u16string> Words(const std::u16string& value) {
  std::vector<std::u16string> words;
  size_t begin = 0;
  while (begin < value.size()) {
    size_t end = value.find(u' ', begin);
    if (end == std::u16string::npos) end = value.size();
    if (end > begin) words.push_back(value.substr(begin, end - begin));
    begin = end + 1;
  }
  return words;
}

// Person-like records, deterministic.
std::vector<Fields> People(size_t n) {
  std::mt19937 rng(20261222);
  auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  std::vector<Fields> people;
  for (size_t i = 0; i < n; ++i) {
    people.push_back({Ascii(pick(kGiven)), Ascii(pick(kSurnames) + (rng() % 3 ? "" : "er")),
                      Ascii(pick(kStreets) + " " + std::to_string(1 + rng() % 120)),
                      Ascii(std::to_string(10000 + rng() % 90000) + " " + pick(kTowns)),
                      Ascii(std::to_string(19400101 + rng() % 600000))});
  }
  return people;
}

// The record with one character of one word changed.
Fields Typo(Fields f, std::mt19937& rng) {
  std::u16string& v = f[rng() % f.size()];
  if (!v.empty()) v[rng() % v.size()] = u'a' + rng() % 26;
  return f;
}

void Insert(RecordSearch& db, const std::vector<Fields>& people) {
  for (size_t i = 0; i < people.size(); ++i) {
    db.InsertRecordHead(i + 1);
    for (size_t f = 0; f < people[i].size(); ++f) {
      for (const std::u16string& word : Words(people[i][f])) {
        db.InsertItem(word, static_cast<uint32_t>(f + 1), eStrNotGiven, false);
      }
    }
    db.InsertRecord();
  }
  // An open module has no record norms yet and scores by word counts.
  db.FixateActive();
}

QueryRef QueryFor(const Fields& f, bool split) {
  QueryRef q(SorvQuery::Create(eQueryTypeBoth));
  for (const std::u16string& value : f) {
    for (const std::u16string& word : Words(value)) q->InsertQueryWord(word, 1.0f, eStrNotGiven, 0, 0);
  }
  q->GetQueryParams().SetMinThreshold(0.5);
  q->GetQueryParams().SetMaximumResults(1000);
  q->SetAutoQuerySplitting(split);
  return q;
}

using Ranking = std::vector<std::pair<uint16_t, uint64_t>>;  // (score, record ID)

Ranking Rank(ResultsStore& r) {
  Ranking ranking;
  for (const ResItem64& item : r.GetResults()) ranking.push_back({item.GetScoreInt(), item.GetRecID()});
  // Ties come in no particular order.
  std::sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return ranking;
}

using DbRef = Ref<RecordSearch>;

class ParallelSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_people = new std::vector<Fields>(People(3000));
    s_queries = new std::vector<Fields>();
    std::mt19937 rng(7);
    for (size_t i = 0; i < 60; ++i) s_queries->push_back(Typo((*s_people)[rng() % 3000], rng));
  }
  static void TearDownTestSuite() {
    delete s_people;
    delete s_queries;
  }
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("sorv_parallel_search_" + std::to_string(getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // Small modules: a module closes at 1937 distinct strings.
  static void SmallModules(RecordSearch& db) { db.SetModuleSizePrms(100, 1u << 24, 2000); }

  std::vector<Ranking> SearchAll(RecordSearch& db, bool split) {
    std::vector<Ranking> rankings;
    for (const Fields& f : *s_queries) {
      StoreRef r(db.SearchForRecord(QueryFor(f, split).get()));
      rankings.push_back(Rank(*r));
    }
    return rankings;
  }

  static std::vector<Fields>* s_people;
  static std::vector<Fields>* s_queries;
  std::filesystem::path m_folder;
};

std::vector<Fields>* ParallelSearchTest::s_people = nullptr;
std::vector<Fields>* ParallelSearchTest::s_queries = nullptr;

TEST_F(ParallelSearchTest, SameResultsInEveryLayout) {
  DbRef single(RecordSearch::Create(false, ""));
  Insert(*single, *s_people);
  ASSERT_EQ(single->GetModuleCount(), 1u);

  DbRef several(RecordSearch::Create(false, ""));
  SmallModules(*several);
  Insert(*several, *s_people);
  ASSERT_GE(several->GetModuleCount(), 3u);

  std::stringstream saved;
  several->Save(&saved);
  DbRef loaded(RecordSearch::Create(&saved, false, ""));

  const std::string path = (m_folder / "people.db").string();
  {
    DbRef disk(RecordSearch::Create(path, true, false, false, ""));
    SmallModules(*disk);
    Insert(*disk, *s_people);
    disk->Save(true);
    ASSERT_EQ(disk->GetModuleCount(), several->GetModuleCount());
    // Its modules exist only as files now; the search opens them.
    EXPECT_EQ(SearchAll(*disk, true), SearchAll(*several, true));
  }
  DbRef reopened(RecordSearch::Create(path, true, true, false, ""));

  // Without splitting every layout gives the same rankings; with splitting
  // (which looks at each module's word frequencies) every layout of the
  // same modules does.
  const std::vector<Ranking> expected = SearchAll(*single, false);
  size_t found = 0;
  for (const Ranking& r : expected) found += !r.empty();
  EXPECT_GT(found, expected.size() * 9 / 10);
  EXPECT_EQ(SearchAll(*several, false), expected);
  EXPECT_EQ(SearchAll(*loaded, false), expected);
  EXPECT_EQ(SearchAll(*reopened, false), expected);
  const std::vector<Ranking> split = SearchAll(*several, true);
  EXPECT_EQ(SearchAll(*loaded, true), split);
  EXPECT_EQ(SearchAll(*reopened, true), split);
  EXPECT_EQ(SearchAll(*reopened, true), split);  // the second search reuses the open modules
}

TEST_F(ParallelSearchTest, MergeKeepsTheBestOfAllModules) {
  DbRef several(RecordSearch::Create(false, ""));
  SmallModules(*several);
  Insert(*several, *s_people);
  DbRef single(RecordSearch::Create(false, ""));
  Insert(*single, *s_people);
  for (const Fields& f : *s_queries) {
    QueryRef q = QueryFor(f, false);
    q->GetQueryParams().SetMaximumResults(2);
    StoreRef a(several->SearchForRecord(q.get()));
    StoreRef b(single->SearchForRecord(q.get()));
    EXPECT_TRUE(a->GetIsSorted());
    ASSERT_EQ(a->size(), b->size());
    for (size_t i = 0; i < a->size(); ++i) {
      EXPECT_EQ(a->GetResults()[i].GetScoreInt(), b->GetResults()[i].GetScoreInt());
    }
  }
}

// A search of several modules leaves its module stores and word matches to
// be freed by a later search: freeing them must not touch the database or
// the query they came from, which are gone by then.
TEST_F(ParallelSearchTest, WhatASearchLeavesIsFreedAfterItsDatabaseAndQueryAreGone) {
  for (size_t round = 0; round < 3; ++round) {
    DbRef db(RecordSearch::Create(false, ""));
    SmallModules(*db);
    Insert(*db, *s_people);
    ASSERT_GT(db->GetModuleCount(), 1u);
    StoreRef r(db->SearchForRecord(QueryFor((*s_queries)[round], false).get()));
    EXPECT_FALSE(r->GetResults().empty());
  }
}

TEST_F(ParallelSearchTest, SharedMergeResultAndFilter) {
  // Every module task reads the same merge result and filtering records.
  DbRef several(RecordSearch::Create(false, ""));
  SmallModules(*several);
  Insert(*several, *s_people);
  ASSERT_GE(several->GetModuleCount(), 3u);
  for (const Fields& f : *s_queries) {
    QueryRef first = QueryFor(f, false);
    first->GetQueryParams().SetMinThreshold(0.3);
    StoreRef found(several->SearchForRecord(first.get()));
    if (found->size() < 2) continue;
    found->Sort();
    const float best = found->GetResults()[0].GetScore();
    // Within the first result: only its best records come back.
    QueryRef within = QueryFor(f, false);
    within->GetQueryParams().SetMinThreshold(0.3);
    within->SetupMergeParams(found.get(), eMergeOpWithin, best);
    StoreRef again(several->SearchForRecord(within.get()));
    for (const ResItem64& r : again->GetResults()) EXPECT_GE(found->GetScoreFromRecID(r.GetRecID()), best);
    // Filtered to the first result's records: nothing new comes back.
    PelkFilteringRecords* filter = PelkFilteringRecords::Create(found->GetResults());
    QueryRef filtered = QueryFor(f, false);
    filtered->GetQueryParams().SetMinThreshold(0.3);
    filtered->SetPelkFilteringRecords(filter);
    filter->Release();
    StoreRef only(several->SearchForRecord(filtered.get()));
    EXPECT_EQ(Rank(*only), Rank(*found));
  }
}

TEST_F(ParallelSearchTest, DiskModuleEvaluatedInSeveralTasks) {
  // 12,000 candidate records in one disk-based module: the evaluation tasks
  // read the module file at the same time.
  const std::string path = (m_folder / "many.db").string();
  {
    DbRef disk(RecordSearch::Create(path, true, false, false, ""));
    std::vector<Fields> many(12000, Fields{u"alpha"});
    Insert(*disk, many);
    disk->Save(true);
  }
  DbRef reopened(RecordSearch::Create(path, true, true, false, ""));
  QueryRef q = QueryFor({u"alpha"}, false);
  q->GetQueryParams().SetMaximumResults(20000);
  StoreRef r(reopened->SearchForRecord(q.get()));
  EXPECT_EQ(r->size(), 12000u);
}

TEST_F(ParallelSearchTest, EmptyAnswers) {
  DbRef empty(RecordSearch::Create(false, ""));
  QueryRef q = QueryFor((*s_people)[0], false);
  for (ResultsStore* r : {empty->SearchForRecord(q.get()), empty->SearchForRecord(nullptr)}) {
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(r->Release(), 0);
  }
  DbRef db(RecordSearch::Create(false, ""));
  Insert(*db, {(*s_people)[0]});
  QueryRef none(SorvQuery::Create(eQueryTypeBoth));
  StoreRef r(db->SearchForRecord(none.get()));
  EXPECT_TRUE(r->empty());
}

TEST_F(ParallelSearchTest, MissingModuleFile) {
  const std::string path = (m_folder / "people.db").string();
  DbRef disk(RecordSearch::Create(path, true, false, false, ""));
  SmallModules(*disk);
  Insert(*disk, *s_people);
  ASSERT_GE(disk->GetModuleCount(), 2u);
  std::filesystem::remove(m_folder / "people_mod2.tqm");
  try {
    StoreRef r(disk->SearchForRecord(QueryFor((*s_people)[0], false).get()));
    FAIL() << "no exception";
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 2004);
  }
}

// Rankings of every query, each searched `rounds` times by each of
// `threads` host threads at once, in a different order per thread; every
// thread's rankings must equal `expected`.
void ExpectSameFromManyThreads(RecordSearch& db, const std::vector<QueryRef>& queries,
                               const std::vector<Ranking>& expected, int threads, int rounds) {
  std::vector<std::vector<Ranking>> seen(threads);
  std::vector<std::thread> hosts;
  for (int t = 0; t < threads; ++t) {
    hosts.emplace_back([&, t] {
      seen[t].assign(queries.size(), Ranking{});
      for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < queries.size(); ++k) {
          const size_t i = (k * 7 + static_cast<size_t>(t) * 13 + round) % queries.size();
          StoreRef r(db.SearchForRecord(queries[i].get()));
          seen[t][i] = Rank(*r);
        }
      }
    });
  }
  for (std::thread& h : hosts) h.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(seen[t], expected) << "host thread " << t;
}

TEST_F(ParallelSearchTest, HostThreadsGetTheSequentialResults) {
  DbRef several(RecordSearch::Create(false, ""));
  SmallModules(*several);
  Insert(*several, *s_people);
  std::stringstream saved;
  several->Save(&saved);
  const std::string path = (m_folder / "threads.db").string();
  {
    DbRef disk(RecordSearch::Create(path, true, false, false, ""));
    SmallModules(*disk);
    Insert(*disk, *s_people);
    disk->Save(true);
  }

  // Plain and split queries, some matching short words (whose matcher is
  // built on first use), and queries filtered to the records of an earlier
  // result, which build the modules' record-ID index on first use.
  std::vector<QueryRef> queries;
  for (size_t i = 0; i < 24; ++i) {
    queries.push_back(QueryFor((*s_queries)[i], i % 2 == 0));
    queries.back()->GetQueryParams().SetShortWordMatching(i % 3 == 0);
  }
  for (size_t i = 24; i < 32; ++i) {
    StoreRef first(several->SearchForRecord(QueryFor((*s_queries)[i], false).get()));
    PelkFilteringRecords* filter = PelkFilteringRecords::Create(first->GetResults());
    QueryRef filtered = QueryFor((*s_queries)[i + 8], false);
    filtered->GetQueryParams().SetMinThreshold(0.2);
    filtered->SetPelkFilteringRecords(filter);
    filter->Release();
    queries.push_back(std::move(filtered));
  }
  std::vector<Ranking> expected;
  for (const QueryRef& q : queries) {
    StoreRef r(several->SearchForRecord(q.get()));
    expected.push_back(Rank(*r));
  }

  // Fresh databases, so that the threads race for the first use of every
  // lazily built part (module files opened, record IDs, strings, norms,
  // short words).
  DbRef loaded(RecordSearch::Create(&saved, false, ""));
  ExpectSameFromManyThreads(*loaded, queries, expected, 8, 2);
  DbRef reopened(RecordSearch::Create(path, true, true, false, ""));
  ExpectSameFromManyThreads(*reopened, queries, expected, 8, 2);
  // Their working vectors came from the pool: never more sets than module
  // searches can run at once, one per host thread and one per worker.
  EXPECT_LE(ScratchPool::Shared().Made(), 8 + WorkPool::Shared().WorkerCount());
}

TEST_F(ParallelSearchTest, ChangesWhileSearchesRunRaise522) {
  DbRef db(RecordSearch::Create(false, ""));
  SmallModules(*db);
  Insert(*db, *s_people);
  std::stringstream before;
  db->Save(&before);
  std::atomic<bool> stop{false};
  std::atomic<int> searches{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&, t] {
      for (size_t i = t; !stop; i = (i + 1) % s_queries->size()) {
        try {
          StoreRef r(db->SearchForRecord(QueryFor((*s_queries)[i], false).get()));
          ++searches;
        } catch (const SorvException& e) {
          // A search that starts while a change runs is refused too.
          EXPECT_EQ(e.GetErrorId(), SorvException::MultithreadingError);
        }
      }
    });
  }
  while (searches < 8) std::this_thread::yield();
  // A change either finds no search running and goes ahead, or raises 522
  // before it touches anything.
  int refused = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    try {
      db->SetModuleSizePrms(100, 1u << 24, 2000);
      std::stringstream out;
      db->Save(&out);
    } catch (const SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), SorvException::MultithreadingError);
      ++refused;
    }
  }
  stop = true;
  for (std::thread& h : hosts) h.join();
  EXPECT_GT(refused, 0);
  std::stringstream after;
  db->Save(&after);
  EXPECT_EQ(after.str(), before.str());
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
