// The vocabulary of a database matches each query word once for all its
// modules; every module must answer exactly as it does when it matches the
// word on its own: the same records, scores and pairs in the same order.
//
// The records are built so that the modules share most of their strings but
// not all (a surname stored in one module is missing in the next), with
// numbers for the numeric variants and short given names for typing
// errors; small maxima of approximate results make the vocabulary's list of
// a word longer than a module keeps, so modules cut their share themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/person_records.h"
#include "module/module_view.h"
#include "module/search_state.h"
#include "module/word_match_cache.h"
#include "module/word_matches.h"
#include "module/vocabulary.h"
#include "module/vocabulary_matches.h"
#include "module/word_rules.h"
#include "pelk/ref.h"
#include "pelk/sorv2/host.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {
namespace {

using person_records::Rng;

struct Word {
  uint16_t field;
  std::string text;
};
using Record = std::vector<Word>;

std::string Name(uint32_t index, int syllables) {
  static const char* const kSyllables[] = {"an", "ber", "ca", "del", "e", "fi", "gor", "ha",
                                           "is", "jo", "ka", "lin", "ma", "ne", "o", "pe"};
  std::string s;
  for (int k = 0; k < syllables; ++k) {
    s += kSyllables[index % 16];
    index /= 16;
  }
  return s;
}

// Given name (often short), surname, street and house number, postcode and
// town, birth date.
Record Person(uint64_t i) {
  Rng rng(i * 7919 + 11);
  Record r;
  const int syllables = 1 + static_cast<int>(rng.Below(2));
  r.push_back({1, Name(rng.Skewed(250, 2), syllables)});
  r.push_back({2, Name(rng.Skewed(4000, 2), 3)});
  r.push_back({3, Name(rng.Below(400), 2) + "weg"});
  r.push_back({3, std::to_string(1 + rng.Skewed(150, 2))});
  r.push_back({4, std::to_string(1000 + 7 * rng.Below(300))});
  r.push_back({4, Name(rng.Skewed(120, 2), 2)});
  const uint32_t day = rng.Below(600) * 100;
  r.push_back({5, std::to_string(19400101 + day + rng.Below(28))});
  return r;
}

// Typing errors in letters and digits, a dropped word, a word that no
// module stores.
Record Damaged(Record r, Rng& rng) {
  for (uint32_t d = 1 + rng.Below(3); d > 0; --d) {
    std::string& text = r[rng.Below(static_cast<uint32_t>(r.size()))].text;
    if (text.size() < 2) continue;
    const size_t at = rng.Below(static_cast<uint32_t>(text.size()));
    const bool digit = text[at] >= '0' && text[at] <= '9';
    switch (rng.Below(5)) {
      case 0: text[at] = static_cast<char>(digit ? '0' + rng.Below(10) : 'a' + rng.Below(16)); break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, 1, text[at]); break;
      case 3: if (at > 0) std::swap(text[at], text[at - 1]); break;
      default: text.clear(); break;
    }
  }
  if (rng.Below(8) == 0) r.push_back({2, "quxzy"});
  std::erase_if(r, [](const Word& w) { return w.text.empty(); });
  return r;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One way of searching: the library's or the tool's query defaults, with a
// change to the parameters.
struct Setting {
  const char* name;
  bool tool;
  std::function<void(QueryParameters&)> change;
};

const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      {"library", false, [](QueryParameters&) {}},
      {"library, short words, 3 index results", false,
       [](QueryParameters& p) {
         p.SetShortWordMatching(true);
         p.SetMaxACEResults(3);
       }},
      {"tool", true, [](QueryParameters&) {}},
      {"tool, 4 index results", true, [](QueryParameters& p) { p.SetMaxACEResults(4); }},
      {"tool, unverified, 6 index results", true,
       [](QueryParameters& p) {
         p.SetSearchType(eSearchApproximate);
         p.SetMaxACEResults(6);
       }},
  };
  return settings;
}

Ref<SorvQuery> MakeQuery(const Record& r, const Setting& setting) {
  Ref<SorvQuery> q;
  if (setting.tool) {
    Host::Query query;
    for (const Word& w : r) query.AddWord(w.field, U16(w.text));
    q = query.ToLibraryQuery();
  } else {
    q.reset(SorvQuery::Create(eQueryTypeBoth));
    for (const Word& w : r) q->InsertQueryWord(U16(w.text), 1.0f, eStrNotGiven, w.field, 0);
  }
  setting.change(q->GetQueryParams());
  return q;
}

// Per result in store order: its record, score and pairs.
std::vector<std::vector<uint64_t>> Answers(ResultsStore& store) {
  std::vector<std::vector<uint64_t>> items;
  for (const ResItem64& r : store.GetResults()) {
    std::vector<uint64_t> item = {r.GetRecID(), r.GetScoreInt()};
    for (const auto* edges : {&r.GetWordEdges(), &r.GetFieldEdges()}) {
      item.push_back(edges->size());
      for (const EdgeItem& e : *edges) {
        item.insert(item.end(), {e.GetField(), e.GetSubfield(), e.GetQryCnt(), e.GetMark(),
                                 e.GetEdgeWeightInt(), e.GetTargetFreq(), e.GetQryLen(),
                                 e.GetTargetLen()});
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The matches of every word of `q` in the module's cache, in their order.
std::vector<std::vector<uint64_t>> KeptMatches(const Maestro& module, SorvQuery& q) {
  const ModuleView view = module.View();
  const WordMatchCache* cache = view.state->WordMatches(view);
  const QueryParameters& params = q.GetQueryParams();
  std::vector<std::vector<uint64_t>> kept;
  for (uint32_t i = 0; i < q.GetQuerySize(); ++i) {
    std::u16string word;
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t field = 0;
    q.GetQueryItem(i, word, weight, type, field);
    type = TypeForSearch(type, word);
    WordMatchSettings settings = IndexSettings(params, type);
    settings.shortWords =
        params.GetShortWordMatching() && params.GetSearchType() >= eSearchApproximate;
    settings.stringThreshold = VerificationThreshold(params, type);
    std::vector<WordMatch> matches;
    kept.emplace_back();
    if (!cache->Find(word, settings, 0, matches)) continue;
    for (const WordMatch& m : matches) kept.back().insert(kept.back().end(), {m.textID, m.score, m.length});
  }
  return kept;
}

constexpr uint64_t kRecords = 6000;
constexpr uint32_t kMaxTextStore = 1200;
constexpr int kQueries = 250;

std::vector<Record> Queries(uint64_t seed) {
  Rng rng(seed);
  std::vector<Record> queries;
  for (int q = 0; q < kQueries; ++q) queries.push_back(Damaged(Person(rng.Below(kRecords)), rng));
  return queries;
}

// Modules of the records, made as a database makes them.
std::vector<std::unique_ptr<Maestro>> BuildModules(Taker2Parameters& params) {
  std::vector<std::unique_ptr<Maestro>> modules;
  auto module = std::make_unique<Maestro>(params, 1, false, "");
  for (uint64_t i = 0; i < kRecords; ++i) {
    module->InsertRecordHead(i + 1);
    for (const Word& w : Person(i)) module->InsertItem(U16(w.text), w.field, eStrNotGiven, false);
    module->InsertRecord();
    if (module->MustCloseModule()) {
      module->Fixate();
      modules.push_back(std::move(module));
      module = std::make_unique<Maestro>(params, static_cast<uint32_t>(modules.size() + 1), false, "");
    }
  }
  module->Fixate();
  modules.push_back(std::move(module));
  return modules;
}

// Two identical sets of modules, one searched through the vocabulary and
// one on its own, so that each module's cache of word matches holds only
// what its own way of matching found.
struct TwoWays {
  explicit TwoWays(Taker2Parameters& params)
      : shared(BuildModules(params)), alone(BuildModules(params)) {
    std::vector<ModuleView> views;
    for (const auto& m : shared) views.push_back(m->View());
    vocabulary = Vocabulary::Build(views, params);
  }

  // Every module answers `q` through `words` as on its own; counts the
  // modules that found something into `answered`.
  void ExpectSameAnswers(SorvQuery& q, const VocabularyMatches& words, const char* setting,
                         uint64_t& answered) {
    for (size_t m = 0; m < shared.size(); ++m) {
      Ref<ResultsStore> a(shared[m]->SearchForRecord(&q, nullptr, &words, m));
      Ref<ResultsStore> b(alone[m]->SearchForRecord(&q));
      answered += !a->empty();
      ASSERT_EQ(Answers(*a), Answers(*b)) << setting << ", module " << m;
      // Each word's matches as the modules keep them: the same strings in
      // the same order, which answers need not show.
      ASSERT_EQ(KeptMatches(*shared[m], q), KeptMatches(*alone[m], q))
          << setting << ", module " << m;
    }
  }

  std::vector<std::unique_ptr<Maestro>> shared, alone;
  std::unique_ptr<const Vocabulary> vocabulary;
};

TEST(VocabularyTest, EveryModuleAnswersAsWhenItMatchesOnItsOwn) {
  Taker2Parameters params;
  params.SetMaxTextStore(kMaxTextStore);
  TwoWays modules(params);
  ASSERT_GE(modules.shared.size(), 4u);
  const Vocabulary* vocabulary = modules.vocabulary.get();
  ASSERT_NE(vocabulary, nullptr);
  size_t moduleStrings = 0;
  for (const auto& m : modules.shared) {
    moduleStrings = std::max<size_t>(moduleStrings, m->GetTextCount());
  }
  EXPECT_GT(vocabulary->size(), moduleStrings);

  // What the fixture must show: approximate lists that a module cuts
  // below the vocabulary's, strings one module stores and another lacks,
  // typing errors a module takes only some of.
  uint64_t cutLists = 0, partialLists = 0, partialTypos = 0, answered = 0;
  std::vector<RestrictedMatch> first, other;
  std::vector<ShortWordMatcher::Match> typos;
  for (const Setting& setting : Settings()) {
    for (const Record& r : Queries(17)) {
      Ref<SorvQuery> q = MakeQuery(r, setting);
      const VocabularyMatches words(*vocabulary, *q);
      for (uint64_t i = 0; i < words.size(); ++i) {
        const VocabularyWordMatches& w = words.Of(i);
        const size_t keep = q->GetQueryParams().GetMaxACEResults();
        cutLists += w.ApproximateCount() > keep;
        vocabulary->RestrictApproximate(0, w, SIZE_MAX, false, first);
        vocabulary->RestrictApproximate(1, w, SIZE_MAX, false, other);
        partialLists += first.size() != other.size();
        vocabulary->RestrictTypos(0, w, typos);
        partialTypos += typos.size() != w.typos.size();
      }
      ASSERT_NO_FATAL_FAILURE(modules.ExpectSameAnswers(*q, words, setting.name, answered));
    }
  }
  EXPECT_GT(cutLists, 100u);
  EXPECT_GT(partialLists, 100u);
  EXPECT_GT(partialTypos, 10u);
  EXPECT_GT(answered, Settings().size() * kQueries);
}

// A module's bit in the vocabulary's mask of the modules that hold a string
// is shared by every 32nd module: modules 32 apart must still answer
// alone, each with its own strings.
TEST(VocabularyTest, ModulesSharingAMaskBitAnswerAsWhenTheyMatchOnTheirOwn) {
  Taker2Parameters params;
  params.SetMaxTextStore(kMaxTextStore / 6);
  TwoWays modules(params);
  ASSERT_GT(modules.shared.size(), 34u);
  ASSERT_NE(modules.vocabulary, nullptr);
  std::vector<Record> queries = Queries(31);
  queries.resize(40);
  uint64_t answered = 0;
  for (const Setting& setting : {Settings()[2], Settings()[3]}) {
    for (const Record& r : queries) {
      Ref<SorvQuery> q = MakeQuery(r, setting);
      const VocabularyMatches words(*modules.vocabulary, *q);
      ASSERT_NO_FATAL_FAILURE(modules.ExpectSameAnswers(*q, words, setting.name, answered));
    }
  }
  EXPECT_GT(answered, queries.size());
}

// The database's own searches, with and without the vocabulary, before and
// after the database gains a module; and many host threads searching a
// database whose vocabulary the first of them builds.
class VocabularyDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override { SetVocabularyEnabled(true); }

  static Host::Database Build() {
    Host::DatabaseOptions options;
    options.module_size.max_text_store = kMaxTextStore;
    Host::Database db = Host::Database::InMemory(options);
    for (uint64_t i = 0; i < kRecords; ++i) Add(db, i + 1, Person(i));
    db.Finish();
    return db;
  }
  static void Add(Host::Database& db, uint64_t id, const Record& r) {
    std::vector<Host::FieldText> fields;
    for (const Word& w : r) fields.push_back({w.field, w.text});
    db.AddRecord(id, fields);
  }
  static std::vector<std::vector<uint64_t>> Search(Host::Database& db, const Record& r,
                                                   const Setting& setting, bool vocabulary) {
    SetVocabularyEnabled(vocabulary);
    Ref<SorvQuery> q = MakeQuery(r, setting);
    Ref<ResultsStore> found(db.library().SearchForRecord(q.get()));
    return Answers(*found);
  }
};

TEST_F(VocabularyDatabaseTest, SearchesAnswerAsWithoutItAlsoAfterTheDatabaseChanges) {
  Host::Database shared = Build(), alone = Build();
  ASSERT_GE(shared.library().GetModuleCount(), 4u);
  for (const Setting& setting : Settings()) {
    for (const Record& r : Queries(23)) {
      ASSERT_EQ(Search(shared, r, setting, true), Search(alone, r, setting, false))
          << setting.name;
    }
  }
  // New records with strings no module held: a vocabulary of the old
  // modules would miss them.
  std::vector<Record> added;
  for (uint64_t i = 0; i < 50; ++i) {
    Record r = Person(kRecords + i);
    r[1].text = "zz" + Name(static_cast<uint32_t>(i), 2);
    added.push_back(r);
    Add(shared, kRecords + i + 1, r);
    Add(alone, kRecords + i + 1, r);
  }
  shared.Finish();
  alone.Finish();
  Rng rng(3);
  for (size_t i = 0; i < added.size(); ++i) {
    const Record query = Damaged(added[i], rng);
    for (const Setting& setting : Settings()) {
      const std::vector<std::vector<uint64_t>> found = Search(shared, query, setting, true);
      ASSERT_EQ(found, Search(alone, query, setting, false)) << setting.name;
    }
    EXPECT_EQ(Search(shared, added[i], Settings()[2], true).front().front(), kRecords + i + 1);
  }
}

TEST_F(VocabularyDatabaseTest, ConcurrentSearchesBuildItOnceAndAnswerAsSequentialOnes) {
  Host::Database alone = Build();
  const std::vector<Record> queries = Queries(29);
  const Setting& setting = Settings()[2];
  std::vector<std::vector<std::vector<uint64_t>>> expected;
  for (const Record& r : queries) expected.push_back(Search(alone, r, setting, false));

  SetVocabularyEnabled(true);
  Host::Database shared = Build();
  constexpr size_t kThreads = 8;
  std::vector<std::vector<std::vector<std::vector<uint64_t>>>> got(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      got[t].resize(queries.size());
      for (size_t k = 0; k < queries.size(); ++k) {
        const size_t q = (k + t * 31) % queries.size();
        Ref<SorvQuery> query = MakeQuery(queries[q], setting);
        Ref<ResultsStore> found(shared.library().SearchForRecord(query.get()));
        got[t][q] = Answers(*found);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace Pelk::Sorv2
