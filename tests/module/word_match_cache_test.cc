// The cache of word matches: what it keeps and drops, and that a module
// answering from it gives exactly what a module that never saw the word
// gives, whatever parameters earlier searches used.
#include "module/word_match_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "module/search_refs.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

using MatchFields = std::tuple<uint32_t, uint16_t, uint16_t, uint8_t>;

std::vector<MatchFields> Fields(const std::vector<WordMatch>& matches) {
  std::vector<MatchFields> fields;
  for (const WordMatch& m : matches) fields.emplace_back(m.textID, m.score, m.word, m.length);
  return fields;
}

TEST(WordMatchCacheTest, AnswersOnlyForTheWordAndSettingsItKept) {
  WordMatchCache cache;
  WordMatchSettings settings;
  settings.searchType = 2;
  settings.stringThreshold = 80;
  const std::vector<WordMatch> matches = {{7, 50000, 0, 5}, {9, 43750, 0, 5}};
  cache.Insert(u"meier", settings, matches);

  // Found for query word 3 after what `found` holds already.
  std::vector<WordMatch> found = {{1, 1, 1, 1}};
  ASSERT_TRUE(cache.Find(u"meier", settings, 3, found));
  EXPECT_EQ(Fields(found), Fields({{1, 1, 1, 1}, {7, 50000, 3, 5}, {9, 43750, 3, 5}}));

  // Each setting on its own makes another key.
  const std::vector<std::function<void(WordMatchSettings&)>> changes = {
      [](WordMatchSettings& s) { s.stringType = 3; },
      [](WordMatchSettings& s) { s.searchType = 1; },
      [](WordMatchSettings& s) { s.shortWords = true; },
      [](WordMatchSettings& s) { s.stringThreshold = 81; },
      [](WordMatchSettings& s) { s.aceThresholdBits = 1; },
      [](WordMatchSettings& s) { s.maxAceResults = 10; },
  };
  for (size_t c = 0; c < changes.size(); ++c) {
    WordMatchSettings other = settings;
    changes[c](other);
    EXPECT_FALSE(cache.Find(u"meier", other, 0, found)) << "change " << c;
  }
  EXPECT_FALSE(cache.Find(u"maier", settings, 0, found));
  EXPECT_EQ(found.size(), 3u);
  EXPECT_FALSE(cache.FindFrequency(u"meier", settings));

  // The first entry of a key stays.
  cache.Insert(u"meier", settings, {});
  found.clear();
  ASSERT_TRUE(cache.Find(u"meier", settings, 0, found));
  EXPECT_EQ(found.size(), 2u);

  // Frequencies are kept apart from the matches of the same key.
  cache.InsertFrequency(u"meier", settings, 4711);
  EXPECT_EQ(cache.FindFrequency(u"meier", settings), 4711u);
  found.clear();
  ASSERT_TRUE(cache.Find(u"meier", settings, 0, found));
  EXPECT_EQ(found.size(), 2u);
}

std::u16string Word(int w) {
  std::u16string word(u"w");
  for (char d : std::to_string(w)) word.push_back(static_cast<char16_t>(d));
  return word;
}

TEST(WordMatchCacheTest, StaysWithinItsBudgetDroppingTheOldestFirst) {
  WordMatchCache cache;
  const WordMatchSettings settings;
  const std::vector<WordMatch> matches(1000, WordMatch{1, 45000, 0, 6});
  const int words = 4000;  // about 12 bytes x 1000 each, far beyond the budget
  for (int w = 0; w < words; ++w) {
    cache.Insert(Word(w), settings, matches);
    ASSERT_LE(cache.Bytes(), WordMatchCache::kBudgetBytes);
  }
  std::vector<WordMatch> found;
  EXPECT_FALSE(cache.Find(Word(0), settings, 0, found));
  EXPECT_TRUE(cache.Find(Word(words - 1), settings, 0, found));
  EXPECT_GT(cache.Bytes(), WordMatchCache::kBudgetBytes / 2);

  // An entry larger than its share of the budget is not kept.
  cache.Insert(u"huge", settings,
               std::vector<WordMatch>(WordMatchCache::kBudgetBytes / sizeof(WordMatch),
                                      WordMatch{1, 45000, 0, 6}));
  EXPECT_FALSE(cache.Find(u"huge", settings, 0, found));
}

// Many small entries, most of them dropped again: every entry still kept,
// the newest ones, is found with its own matches.
TEST(WordMatchCacheTest, FindsEveryEntryItKeepsAfterDroppingMany) {
  WordMatchCache cache;
  const WordMatchSettings settings;
  const int words = 200000;
  for (int w = 0; w < words; ++w) {
    cache.Insert(Word(w), settings,
                 std::vector<WordMatch>{WordMatch{static_cast<uint32_t>(w), 45000, 0, 6}});
  }
  std::vector<WordMatch> found;
  EXPECT_FALSE(cache.Find(Word(0), settings, 0, found));
  // The budget holds some 60,000 such entries; the newest 20,000 are kept.
  for (int w = words - 20000; w < words; ++w) {
    found.clear();
    ASSERT_TRUE(cache.Find(Word(w), settings, 0, found)) << w;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].textID, static_cast<uint32_t>(w));
  }
}

// Look-ups of kept and missing words, of a kept word under other settings
// and of a word twice, among enough entries that probes pass over others:
// FindAll answers each as Find does, its matches after what `out` holds.
TEST(WordMatchCacheTest, FindAllAnswersEachLookUpAsFindDoes) {
  WordMatchCache cache;
  WordMatchSettings settings;
  settings.stringThreshold = 80;
  WordMatchSettings other = settings;
  other.maxAceResults = 10;
  const int words = 5000;
  for (int w = 0; w < words; w += 2) {
    std::vector<WordMatch> matches;
    for (int k = 0; k < 1 + w % 5; ++k) {
      matches.push_back({static_cast<uint32_t>(w + k), static_cast<uint16_t>(40000 + k), 0, 6});
    }
    cache.Insert(Word(w), settings, matches);
  }
  const std::vector<std::u16string> texts = {Word(0),    Word(1),    Word(4998), Word(2),
                                             Word(4999), Word(1234), Word(2)};
  std::vector<WordMatchCache::Lookup> lookups;
  for (size_t k = 0; k < texts.size(); ++k) {
    lookups.push_back({.word = texts[k], .settings = k == 5 ? other : settings,
                       .wordIndex = static_cast<uint16_t>(10 + k)});
  }
  std::vector<WordMatch> out = {{1, 1, 1, 1}};
  cache.FindAll(lookups, out);

  size_t at = 1;
  for (const WordMatchCache::Lookup& l : lookups) {
    std::vector<WordMatch> expected;
    EXPECT_EQ(l.found, cache.Find(l.word, l.settings, l.wordIndex, expected)) << l.wordIndex;
    ASSERT_EQ(l.begin, at);
    ASSERT_LE(l.end, out.size());
    EXPECT_EQ(Fields(std::vector<WordMatch>(out.begin() + l.begin, out.begin() + l.end)),
              Fields(expected))
        << l.wordIndex;
    at = l.end;
  }
  EXPECT_EQ(at, out.size());
  EXPECT_EQ(Fields({out[0]}), Fields({{1, 1, 1, 1}}));
  EXPECT_EQ(out.size(), 1u + 1 + 4 + 3 + 3);  // 0, 4998, 2 twice; 1234 not under `other`
}

TEST(WordMatchCacheTest, ThreadsInsertAndFindAtOnce) {
  WordMatchCache cache;
  const WordMatchSettings settings;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, &settings, t] {
      std::vector<WordMatch> found;
      for (uint32_t w = 0; w < 500; ++w) {
        const std::u16string word(1 + w % 7, static_cast<char16_t>(u'a' + (w + t) % 26));
        found.clear();
        if (!cache.Find(word, settings, 0, found)) {
          const WordMatch m{w % 7, 50000, 0, static_cast<uint8_t>(1 + w % 7)};
          cache.Insert(word, settings, std::span<const WordMatch>(&m, 1));
        } else {
          EXPECT_EQ(found.size(), 1u);
          EXPECT_EQ(found[0].length, word.size());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

// Two modules holding the same records: one searched under many parameter
// settings in turn, so that it answers from what earlier searches kept, and
// one built anew for every search.
class CachedSearchTest : public ::testing::Test {
 protected:
  static const std::vector<std::vector<std::u16string>>& Records() {
    static const std::vector<std::vector<std::u16string>> records = {
        {u"johann", u"meier", u"hauptstrasse", u"12", u"berlin"},
        {u"johanna", u"maier", u"hauptstr", u"121", u"berlin"},
        {u"jon", u"meyer", u"nebenweg", u"1", u"bern"},
        {u"joan", u"mayer", u"hauptstrasse", u"21", u"bremen"},
        {u"hans", u"meierhofer", u"ringstrasse", u"112", u"berlingen"},
        {u"ann", u"schmidt", u"ringstr", u"7", u"bonn"},
        {u"anna", u"schmitt", u"ringstrasse", u"17", u"bonn"},
        {u"johannes", u"schmid", u"gartenweg", u"71", u"bergen"},
    };
    return records;
  }

  static std::unique_ptr<Maestro> Build(Taker2Parameters& params) {
    auto module = std::make_unique<Maestro>(params, 1, false, "");
    for (size_t i = 0; i < Records().size(); ++i) {
      module->InsertRecordHead(i + 1);
      for (const std::u16string& w : Records()[i]) module->InsertItem(w, 1, eStrNotGiven, false);
      module->InsertRecord();
    }
    module->Fixate();
    return module;
  }

  // Record IDs, scores and word edges, in rank order.
  static std::string Describe(ResultsStore& r) {
    r.Sort();
    std::string out;
    for (const ResItem64& item : r.GetResults()) {
      out += std::to_string(item.GetRecID()) + ":" + std::to_string(item.GetScoreInt()) + "[";
      for (const EdgeItem& e : item.GetWordEdges()) {
        out += std::to_string(e.GetQryCnt()) + "/" + std::to_string(e.GetEdgeWeightInt()) + "/" +
               std::to_string(e.GetTargetLen()) + "/" + std::to_string(e.GetTargetFreq()) + " ";
      }
      out += "] ";
    }
    return out;
  }

  Taker2Parameters m_params;
};

TEST_F(CachedSearchTest, AnswersAsAModuleThatNeverSawTheWords) {
  using Setting = std::function<void(QueryParameters&)>;
  // Each setting changes the matches of some word of the queries below,
  // given as text or as digits, against one of the settings before it.
  const std::vector<Setting> settings = {
      [](QueryParameters&) {},
      [](QueryParameters& p) { p.SetMinACEThreshold(0.3f); },
      [](QueryParameters& p) {
        p.SetMinACEThreshold(0.3f);
        p.SetMinStrOvrlpThreshold(50);
      },
      [](QueryParameters& p) {
        p.SetMinACEThreshold(0.3f);
        p.SetMinStrOvrlpThreshold(50);
        p.SetMinStrOvrlpNumericalThreshold(30);
      },
      [](QueryParameters& p) {
        p.SetMinACEThreshold(0.3f);
        p.SetMinStrOvrlpThreshold(50);
        p.SetMinStrOvrlpNumericalThreshold(30);
        p.SetMaxACEResults(1);
      },
      [](QueryParameters& p) {
        p.SetMinACEThreshold(0.3f);
        p.SetSearchType(eSearchApproximate);
      },
      [](QueryParameters& p) { p.SetSearchType(eSearchApproximate); },
      [](QueryParameters& p) { p.SetSearchType(eSearchExact); },
      [](QueryParameters& p) { p.SetShortWordMatching(true); },
      [](QueryParameters& p) {
        p.SetShortWordMatching(true);
        p.SetSearchType(eSearchApproximate);
      },
      [](QueryParameters&) {},
  };
  const std::vector<std::vector<std::u16string>> queries = {
      {u"johan", u"meier", u"hauptstrase", u"12", u"berlin"},
      {u"jon", u"maier", u"121"},
      {u"ana", u"schmit", u"ringstrase", u"71", u"bon"},
  };
  const std::unique_ptr<Maestro> cached = Build(m_params);
  for (eStrType given : {eStrNotGiven, eStrDigits}) {
    for (size_t s = 0; s < settings.size(); ++s) {
      for (size_t q = 0; q < queries.size(); ++q) {
        auto query = [&] {
          QueryRef query(SorvQuery::Create(eQueryTypeBoth));
          for (const std::u16string& w : queries[q]) query->InsertQueryWord(w, 1.0f, given, 0, 0);
          query->GetQueryParams().SetMinThreshold(0.0);
          query->SetAutoQuerySplitting(false);
          settings[s](query->GetQueryParams());
          return query;
        };
        Taker2Parameters freshParams;
        const std::unique_ptr<Maestro> fresh = Build(freshParams);
        QueryRef a = query();
        QueryRef b = query();
        StoreRef fromCache(cached->SearchForRecord(a.get()));
        StoreRef fromFresh(fresh->SearchForRecord(b.get()));
        EXPECT_EQ(Describe(*fromCache), Describe(*fromFresh))
            << "setting " << s << ", query " << q << ", type " << given;
      }
    }
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
