// One number for the answers of a few thousand searches: the ranked records
// of every search with their scores and matched pairs (word and field
// edges), over generated person records, with the library's own query
// defaults and with the tool's (QueryOptions), in one module and in several;
// and the answers of modules that share a score floor against those of
// modules searched alone.
//
// Work that only makes searches faster must leave the digest as it is. A
// change that means to change answers updates kDigest to the value the
// failure prints, and says why in its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/person_records.h"
#include "pelk/ref.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/host.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2::Host {
namespace {

constexpr uint64_t kDigest = 0xe972c18a012a43bd;

using person_records::Rng;

// Small values far more often than large ones, like names and places.
uint32_t Skewed(Rng& rng, uint32_t n) {
  const uint32_t a = rng.Below(n), b = rng.Below(n);
  return std::min(a, b) * std::min(a, b) / n;
}

std::string Name(uint32_t index, int syllables) {
  static const char* const kSyllables[] = {"an", "ber", "ca", "del", "e", "fi", "gor", "ha",
                                           "is", "jo", "ka", "lin", "ma", "ne", "o", "pe",
                                           "ri", "sa", "ter", "u", "vi", "wal", "xe", "zo"};
  std::string s;
  for (int k = 0; k < syllables; ++k) {
    s += kSyllables[index % 24];
    index /= 24;
  }
  return s;
}

using Record = std::vector<std::pair<uint32_t, std::string>>;  // (field, text)

// Given names, surname, street and number, postcode and town, birth date;
// towns, given names and house numbers are frequent words.
Record Person(uint64_t i) {
  Rng rng(i * 7919 + 3);
  Record r;
  // One given name in four is followed by a second.
  const std::string second = rng.Below(4) == 0 ? " " + Name(Skewed(rng, 600), 2) : "";
  r.push_back({1, Name(Skewed(rng, 600), 2) + second});
  r.push_back({2, Name(Skewed(rng, 20000), 3)});
  // Each draw in a statement of its own, so that the records do not depend
  // on the order a compiler evaluates operands in.
  const uint32_t house = 1 + Skewed(rng, 200);
  r.push_back({3, Name(rng.Below(3000), 2) + "strasse " + std::to_string(house)});
  const std::string town = Name(Skewed(rng, 300), 2);
  r.push_back({4, std::to_string(10000 + rng.Below(900) * 10) + " " + town});
  const uint32_t day = rng.Below(800) * 100;
  r.push_back({5, std::to_string(19300101 + day + rng.Below(28))});
  return r;
}

// A damaged copy of a record: typing errors, dropped or doubled letters,
// a missing field, words in the wrong field.
Record Damaged(Record r, Rng& rng) {
  for (uint32_t d = 1 + rng.Below(4); d > 0; --d) {
    std::string& text = r[rng.Below(static_cast<uint32_t>(r.size()))].second;
    if (text.size() < 3) continue;
    const size_t at = 1 + rng.Below(static_cast<uint32_t>(text.size() - 2));
    switch (rng.Below(5)) {
      case 0: text[at] = static_cast<char>('a' + rng.Below(26)); break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, 1, text[at]); break;
      case 3: std::swap(text[at], text[at - 1]); break;
      default: text.clear(); break;
    }
  }
  if (rng.Below(6) == 0) std::swap(r[0].second, r[1].second);
  return r;
}

class Digest {
 public:
  void Add(uint64_t v) {
    for (int k = 0; k < 8; ++k) {
      m_value = (m_value ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  void Add(const EdgeItem& e) {
    Add(e.GetField());
    Add(e.GetSubfield());
    Add(e.GetQryCnt());
    Add(e.GetMark());
    Add(e.GetEdgeWeightInt());
    Add(e.GetTargetFreq());
    Add(e.GetQryLen());
    Add(e.GetTargetLen());
  }
  // The store's results in rank order; records of equal score by ID.
  void Add(ResultsStore& store) {
    std::vector<const ResItem64*> ranked;
    for (const ResItem64& r : store.GetResults()) ranked.push_back(&r);
    std::sort(ranked.begin(), ranked.end(), [](const ResItem64* a, const ResItem64* b) {
      return a->GetScoreInt() != b->GetScoreInt() ? a->GetScoreInt() > b->GetScoreInt()
                                                  : a->GetRecID() < b->GetRecID();
    });
    Add(ranked.size());
    for (const ResItem64* r : ranked) {
      Add(r->GetRecID());
      Add(r->GetScoreInt());
      Add(r->GetWordEdges().size());
      for (const EdgeItem& e : r->GetWordEdges()) Add(e);
      Add(r->GetFieldEdges().size());
      for (const EdgeItem& e : r->GetFieldEdges()) Add(e);
    }
  }
  uint64_t value() const { return m_value; }

 private:
  uint64_t m_value = 0xCBF29CE484222325ull;
};

constexpr uint64_t kRecords = 20000;
constexpr uint64_t kQueries = 1000;

Database Build(uint32_t modules) {
  DatabaseOptions options;
  // About `modules` modules of the same records.
  if (modules > 1) options.module_size.max_text_store = 40000 / modules;
  Database db = Database::InMemory(options);
  for (uint64_t i = 0; i < kRecords; ++i) {
    const Record r = Person(i);
    std::vector<FieldText> fields;
    for (const auto& [field, text] : r) fields.push_back({field, text});
    db.AddRecord(i + 1, fields);
  }
  db.Finish();
  return db;
}

std::vector<Record> Queries() {
  std::vector<Record> queries;
  Rng rng(99);
  for (uint64_t q = 0; q < kQueries; ++q) queries.push_back(Damaged(Person(rng.Below(kRecords)), rng));
  return queries;
}

// The library's query defaults: the record's words, split as the database
// split them, each for its own field.
Ref<SorvQuery> LibraryDefaultsQuery(const Record& r) {
  Ref<SorvQuery> q(SorvQuery::Create(eQueryTypeBoth));
  for (const auto& [field, text] : r) {
    Query words;
    words.AddField(field, text);
    for (const QueryWord& w : words.words()) {
      q->InsertQueryWord(w.text, 1.0f, eStrNotGiven, static_cast<uint16_t>(field), 0);
    }
  }
  return q;
}

Ref<SorvQuery> ToolQuery(const Record& r) {
  Query q;
  for (const auto& [field, text] : r) q.AddField(field, text);
  return q.ToLibraryQuery();
}

TEST(SearchDigest, AnswersStayTheSame) {
  const std::vector<Record> queries = Queries();
  Digest digest;
  uint64_t answered = 0, edges = 0;
  for (uint32_t modules : {1u, 4u}) {
    Database db = Build(modules);
    EXPECT_GE(db.library().GetModuleCount(), modules);
    digest.Add(db.library().GetModuleCount());
    for (const Record& r : queries) {
      for (Ref<SorvQuery> q : {LibraryDefaultsQuery(r), ToolQuery(r)}) {
        Ref<ResultsStore> found(db.library().SearchForRecord(q.get()));
        digest.Add(*found);
        answered += !found->empty();
        for (const ResItem64& item : found->GetResults()) edges += item.GetWordEdges().size();
      }
    }
  }
  // A digest of empty answers would pin nothing.
  EXPECT_GT(answered, 4 * kQueries * 3 / 4);
  EXPECT_GT(edges, answered * 10);
  EXPECT_EQ(digest.value(), kDigest) << "digest 0x" << std::hex << digest.value();
}

// Per result in store order: its record, score and pairs.
std::vector<uint64_t> ItemDigests(ResultsStore& store) {
  std::vector<uint64_t> items;
  for (const ResItem64& r : store.GetResults()) {
    Digest d;
    d.Add(r.GetRecID());
    d.Add(r.GetScoreInt());
    d.Add(r.GetWordEdges().size());
    for (const EdgeItem& e : r.GetWordEdges()) d.Add(e);
    d.Add(r.GetFieldEdges().size());
    for (const EdgeItem& e : r.GetFieldEdges()) d.Add(e);
    items.push_back(d.value());
  }
  return items;
}

// The modules of one database search share a score floor and leave out what
// cannot reach it; the merged answers must be those of module searches that
// keep their own floors (the per-module search of Action), merged alike:
// the same records in the same order with the same scores and pairs. Each
// person is stored two or three times, in different modules, so that the
// modules compete at the cut, often with equal scores.
TEST(SearchDigest, ModulesSharingAFloorAnswerAsAlone) {
  constexpr uint64_t kRecordsStored = 40000, kPersons = 15000;
  DatabaseOptions options;
  options.module_size.max_text_store = 10000;
  Database db = Database::InMemory(options);
  for (uint64_t i = 0; i < kRecordsStored; ++i) {
    const Record r = Person(i % kPersons);
    std::vector<FieldText> fields;
    for (const auto& [field, text] : r) fields.push_back({field, text});
    db.AddRecord(i + 1, fields);
  }
  db.Finish();
  RecordSearch& library = db.library();
  ASSERT_GE(library.GetModuleCount(), 8u);

  constexpr int kSearches = 300;
  Rng rng(5);
  uint64_t answered = 0;
  for (int q = 0; q < kSearches; ++q) {
    const Record r = Damaged(Person(rng.Below(kPersons)), rng);
    for (const auto& [top, query] : {std::pair{1u, ToolQuery(r)}, std::pair{10u, ToolQuery(r)},
                                     std::pair{100u, ToolQuery(r)},
                                     std::pair{100u, LibraryDefaultsQuery(r)}}) {
      query->GetQueryParams().SetMaximumResults(top);
      Ref<ResultsStore> shared(library.SearchForRecord(query.get()));
      std::vector<Ref<ResultsStore>> alone;
      std::vector<ResultsStore*> stores;
      for (uint32_t m = 0; m < library.GetModuleCount(); ++m) {
        alone.emplace_back(library.Action(TaskParams{m, query.get()}));
        stores.push_back(alone.back().get());
      }
      Ref<ResultsStore> merged(ResultsStore::MergeResultsStore(stores, static_cast<int32_t>(top)));
      answered += !shared->empty();
      EXPECT_EQ(ItemDigests(*shared), ItemDigests(*merged)) << "search " << q << " top " << top;
    }
  }
  EXPECT_GT(answered, 4 * kSearches * 9 / 10);
}

}  // namespace
}  // namespace Pelk::Sorv2::Host
