// Short query words with typing errors in a module search: what the query
// parameter adds to the candidates, and that it adds nothing when off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/search_refs.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {
namespace {

class ShortWordSearchTest : public ::testing::Test {
 protected:
  void Add(const std::vector<std::u16string>& words) {
    m_module->InsertRecordHead(++m_lastID);
    for (const std::u16string& w : words) m_module->InsertItem(w, 1, eStrNotGiven, false);
    m_module->InsertRecord();
  }

  // Candidates of a one-word query (kept as merge data): record ID and
  // score of each.
  std::vector<std::pair<uint64_t, float>> Candidates(const std::u16string& word, bool shortWords,
                                                     int searchType = 2) {
    QueryRef q(SorvQuery::Create(eQueryTypeBoth));
    q->InsertQueryWord(word, 1.0f, eStrNotGiven, 0, 0);
    q->GetQueryParams().SetMinThreshold(0.0);
    q->GetQueryParams().SetSearchType(static_cast<eDatabaseSearchType>(searchType));
    q->GetQueryParams().SetShortWordMatching(shortWords);
    q->SetStoreMergeData(true);
    StoreRef r(m_module->SearchForRecord(q.get()));
    std::vector<std::pair<uint64_t, float>> out;
    for (const FullResItem& c : r->GetMaestroSearchResults().at(0).GetFullRes())
      out.emplace_back((c.GetRWIndex() >> 9) + 1, c.GetScore());
    std::sort(out.begin(), out.end());
    return out;
  }

  Taker2Parameters m_params;
  std::unique_ptr<Maestro> m_module = std::make_unique<Maestro>(m_params, 1, false, "");
  uint64_t m_lastID = 0;
};

TEST_F(ShortWordSearchTest, TypingErrorsFindShortWordsOnlyWhenAsked) {
  Add({u"john", u"smith"});
  Add({u"anna", u"fox"});
  Add({u"mary", u"baker"});
  m_module->Fixate();
  using C = std::vector<std::pair<uint64_t, float>>;
  const float swap = static_cast<float>(50000 * 9 / 10) * 2e-5f;  // one edit of five letters: 0.9
  struct Row {
    std::u16string word;
    C off, on;
  };
  const std::vector<Row> rows = {
      {u"smtih", {}, {{1, swap}}},      // a swap of neighbours
      {u"bakre", {}, {{3, swap}}},
      {u"foxi", {}, {{2, 0.8671875f}}},  // a stored string of three letters
      {u"smti", {}, {{1, 0.75f}}},       // two edits: below the string threshold, kept
      {u"fx", {}, {}},                   // two letters stay exact
      {u"smith", {{1, 1.0f}}, {{1, 1.0f}}},
  };
  for (const Row& row : rows) {
    const std::string name(row.word.begin(), row.word.end());
    EXPECT_EQ(Candidates(row.word, false), row.off) << name;
    const C on = Candidates(row.word, true);
    ASSERT_EQ(on.size(), row.on.size()) << name;
    for (size_t i = 0; i < on.size(); ++i) {
      EXPECT_EQ(on[i].first, row.on[i].first) << name;
      EXPECT_NEAR(on[i].second, row.on[i].second, 4e-5) << name;
    }
  }
  // Exact search stays exact.
  EXPECT_TRUE(Candidates(u"smtih", true, 0).empty());
}

// A string that both the approximate index and the matcher find becomes
// one candidate per occurrence, with the matcher's score.
TEST_F(ShortWordSearchTest, StringsFoundTwiceGiveOneCandidate) {
  Add({u"smithson"});
  Add({u"smithson"});
  m_module->Fixate();
  for (int searchType : {1, 2}) {
    const auto found = Candidates(u"smithsno", true, searchType);
    ASSERT_EQ(found.size(), 2u) << searchType;
    EXPECT_NEAR(found[0].second, 0.94335938f, 4e-5);  // one edit of eight letters
  }
}

// An open module that gains strings between searches finds them too.
TEST_F(ShortWordSearchTest, OpenModuleFindsStringsAddedAfterTheFirstSearch) {
  Add({u"smith"});
  EXPECT_EQ(Candidates(u"bakre", true).size(), 0u);
  Add({u"baker"});
  EXPECT_EQ(Candidates(u"bakre", true).size(), 1u);
  EXPECT_EQ(Candidates(u"smtih", true).size(), 1u);
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
