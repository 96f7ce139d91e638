// A host building a query or working a results store by hand sees running
// out of memory as the library's error (code 5), and the object it called
// stays as it was: a query keeps one length for all its per-word vectors, a
// store keeps its results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pelk/ref.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "test_support/failing_allocation.h"

namespace Pelk::Sorv2 {
namespace {

using testing::ExpectEveryFailureIsCode5;

// Record IDs and raw scores in storage order.
std::vector<std::pair<uint64_t, uint16_t>> Contents(const ResultsStore& store) {
  std::vector<std::pair<uint64_t, uint16_t>> out;
  for (const ResItem64& r : store.GetResults()) out.emplace_back(r.GetRecID(), r.GetScoreInt());
  return out;
}

Ref<ResultsStore> StoreOf(std::initializer_list<uint64_t> ids) {
  Ref<ResultsStore> store(ResultsStore::Create());
  uint16_t score = 40000;
  for (const uint64_t id : ids) {
    ResItem64 item;
    item.Init(score, id);
    score -= 1000;
    store->push_back(item);
  }
  return store;
}

TEST(QueryOutOfMemoryTest, InsertingAWordStoresAllOfItOrNothing) {
  Ref<SorvQuery> query;
  const std::u16string longWord(40, u'x');  // beyond the short-string buffer
  ExpectEveryFailureIsCode5(
      "InsertQueryWord",
      [&] {
        query = Ref<SorvQuery>(SorvQuery::Create(eQueryTypeQuery));
        query->InsertQueryWord(u"anna", 1.0f, eStrText, 1, 0);
      },
      [&] { query->InsertQueryWord(longWord, 2.0f, eStrText, 2, 0); }, "",
      [&] {
        if (query->GetQuerySize() != 1) return false;
        std::u16string word;
        float weight = 0;
        eStrType type = eStrNotGiven;
        uint16_t field = 0;
        // GetQueryItem returns true for a word it does not have.
        return !query->GetQueryItem(0, word, weight, type, field) && word == u"anna" &&
               query->GetQueryItem(1, word, weight, type, field);
      });
  EXPECT_EQ(query->GetQuerySize(), 2u);
}

TEST(ResultsStoreOutOfMemoryTest, EveryChangeFailsWithCode5AndKeepsTheStore) {
  const std::vector<std::pair<uint64_t, uint16_t>> before = Contents(*StoreOf({7, 3, 9}));
  Ref<ResultsStore> store;
  Ref<ResultsStore> other;
  std::vector<ResItem64> items;
  std::vector<ResultsStore*> both;
  auto prepare = [&] {
    store = StoreOf({7, 3, 9});
    store->SetModuleCount(1);
    other = StoreOf({11, 12, 13, 14, 15});
    other->SetModuleCount(1);
    other->GetMaestroSearchResults()[0].GetFullRes().resize(4);
    items.clear();
    for (const ResItem64& r : other->GetResults()) items.push_back(r);
    both = {store.get(), other.get()};
  };
  auto unchanged = [&] { return Contents(*store) == before; };
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"push_back", [&] { ResItem64 item; item.Init(uint16_t{100}, 99); store->push_back(item); }},
      {"Insert", [&] { store->Insert(*other); }},
      {"InsertResults", [&] { store->InsertResults(items); }},
      {"SetResults", [&] { store->SetResults(items); }},
      {"Init", [&] { store->Init(*other); }},
      {"MergeResults", [&] { store->MergeResults(other.get()); }},
      {"Merge", [&] { store->Merge(other.get(), 0); }},
      {"SetModuleCount", [&] { store->SetModuleCount(64); }},
      {"FindScore", [&] { EXPECT_EQ(store->FindScore(3).value_or(-1.0f) > 0, true); }},
      {"ScoreOfRank", [&] { EXPECT_GT(store->ScoreOfRank(2), 0); }},
      {"MergeResultsStore",
       [&] { Ref<ResultsStore> merged(ResultsStore::MergeResultsStore(both, 4)); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    ExpectEveryFailureIsCode5(name, prepare, call, "", unchanged);
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
