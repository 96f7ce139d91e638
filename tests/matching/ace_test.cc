/*
 * Checks the approximate string index ACE from coding through scoring to its stored form. Names go
 * in through Insert, usually followed by Fixate, and Search then returns ids with scores from 0 to
 * 100. Expected scores come from hand-worked tables or from ReferenceIndex, which recomputes them
 * row by row from the same character codes. The stream tests save an index, alter bytes at known
 * offsets and load it again, expecting either the same answers or a specific error id. Random
 * names and typos come from seeded generators, so a failing case can be reproduced.
 */
#include "pelk/sorv2/matching/ace.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "tests/matching/each_vector_isa.h"
#include "tests/matching/sample_names.h"

namespace Pelk::Sorv2 {
namespace {

using Results = std::vector<ResItem>;

// Keyed by id, so a row returned twice collapses into one entry and the later score wins. Tests
// that care about duplicates must also compare the map's size with the result count.
std::map<uint32_t, int> ScoresById(const Results& results) {
  std::map<uint32_t, int> scores;
  for (const ResItem& r : results) scores[r.GetRecoffs()] = r.GetScoreByte();
  return scores;
}

// The length is narrowed to 8 bits, so a string of 256 or more units would wrap to a short length.
// Callers here stay at 70 or below.
uint32_t Insert(ACE& ace, const std::u16string& s, uint32_t id) {
  return ace.Insert(static_cast<uint8_t>(s.size()), s.c_str(), id);
}

Results Search(const ACE& ace, const std::u16string& s, const QueryParameters& qp) {
  Results results;
  ace.Search(static_cast<uint8_t>(s.size()), s.c_str(), results, qp);
  return results;
}

std::string Bytes(ACE& ace) {
  std::ostringstream os;
  ace.Save(&os);
  return os.str();
}

using samples::RandomName;
using samples::Typo;

// --- coding -----------------------------------------------------------------

TEST(AceCodingTest, CodesFollowTheCharacterSteps) {
  Taker2Parameters params;
  ACE ace(params);
  const std::u16string seventy(70, u'x');
  struct Case {
    std::u16string text;
    std::vector<uint16_t> codes;
  };
  // Codes come in pairs: the character modulo 63, then the step to the next character modulo 31,
  // added to 96 going up or 64 going down. The start counts as 60 and the end as 0, and the
  // closing pair is 62, 95. For "Ab", 60 to 65 is up 5, giving 101; A is 65 % 63 = 2; up 33 gives
  // 96 + 2 = 98; b is 98 % 63 = 35; down 98 gives 64 + 5 = 69.
  const Case cases[] = {
      {u"", {60, 93, 62, 95}},
      {u"Ab", {60, 101, 2, 98, 35, 69, 62, 95}},
      {u"MEIER", {60, 113, 14, 72, 6, 100, 10, 68, 6, 109, 19, 84, 62, 95}},
      // Characters 63 apart share a class, steps 31 apart share a step code.
      {u"\u0041\u0080", {60, 101, 2, 96 + (0x80 - 0x41) % 31, 0x80 % 63, 64 + 0x80 % 31, 62, 95}},
  };
  // Filled beforehand to show that the call replaces old contents instead of appending to them.
  std::vector<uint16_t> codes{1, 2, 3};
  for (const Case& c : cases) {
    EXPECT_EQ(ace.EncodePelkChars(c.text.c_str(), c.text.size(), &codes), c.codes.size());
    EXPECT_EQ(codes, c.codes) << std::string(c.text.begin(), c.text.end());
  }

  // Beyond 64 characters only the first 64 and the 65th are coded.
  std::u16string longer = seventy;
  longer[64] = u'y';
  // 132 is the start pair, 64 character pairs and the end pair. The 65th character has no pair of
  // its own: it appears only as the target of the step in codes[129], which is why changing the
  // 66th leaves the codes as they were.
  ASSERT_EQ(ace.EncodePelkChars(longer.c_str(), longer.size(), &codes), 132u);
  EXPECT_EQ(codes[128], u'x' % 63);
  EXPECT_EQ(codes[129], 96 + (u'y' - u'x'));
  std::vector<uint16_t> again;
  longer[65] = u'z';
  ace.EncodePelkChars(longer.c_str(), longer.size(), &again);
  EXPECT_EQ(again, codes);
}

// --- searching ----------------------------------------------------------------

TEST(AceSearchTest, MeierScoresAgainstNeighbours) {
  Taker2Parameters params;
  ACE ace(params);
  struct Row {
    std::u16string stored;
    int defaults;  // score with the default threshold, -1: not returned
    int at60;      // score with threshold 0.6
  };
  // MAIER lacks two of the six pairs of MEIER, but one of the gaps is bridged by its neighbours,
  // so 5 of 6 are credited: 500 / 6 = 83. MEIR also gets 5 of 6, then loses by the length factor 1
  // - 0.8 * 1 / 9: 83.3 * 0.911 = 75.9, cut to 75.
  const Row rows[] = {
      {u"MEIER", 100, 100}, {u"MAIER", 83, 83}, {u"MEYER", 83, 83},  {u"MEIERS", 83, 83},
      {u"MEIR", 75, 75},    {u"MILLER", 83, 83}, {u"EIERM", -1, 66},
      {u"REIME", -1, -1},  // two of six pairs: below the count filter even at 0.6
  };
  for (uint32_t id = 0; id < std::size(rows); ++id) Insert(ace, rows[id].stored, id);
  ace.Fixate();

  QueryParameters defaults;
  QueryParameters at60;
  at60.SetMinACEThreshold(0.6f);
  const Results found = Search(ace, u"MEIER", defaults);
  const auto scores = ScoresById(found);
  const auto scores60 = ScoresById(Search(ace, u"MEIER", at60));
  for (uint32_t id = 0; id < std::size(rows); ++id) {
    const std::string name(rows[id].stored.begin(), rows[id].stored.end());
    EXPECT_EQ(scores.count(id) ? scores.at(id) : -1, rows[id].defaults) << name;
    EXPECT_EQ(scores60.count(id) ? scores60.at(id) : -1, rows[id].at60) << name;
  }
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().GetRecoffs(), 0u);
  for (size_t i = 1; i < found.size(); ++i) {
    EXPECT_GE(found[i - 1].GetScoreByte(), found[i].GetScoreByte());
  }
}

TEST(AceSearchTest, MuellerFindsMullerInTheShorterBank) {
  Taker2Parameters params;
  ACE ace(params);
  Insert(ace, u"MULLER", 7);
  ace.Fixate();
  // Seven of the eight query pairs are credited, 87.5, and the stored name is one character
  // shorter than the query: 87.5 * (1 - 0.8 / 13) = 82.1, cut to 82.
  EXPECT_EQ(ScoresById(Search(ace, u"MUELLER", QueryParameters())),
            (std::map<uint32_t, int>{{7, 82}}));
}

// With threshold 0 every stored string that shares a pair with the query
// comes back, so the results show exactly the stored lengths looked at.
TEST(AceSearchTest, LengthWindowByQueryLength) {
  Taker2Parameters params;
  ACE ace(params);
  // Lengths 1 to 3 and 64 to 70 are offered too, although they are not stored, so the expected
  // ranges also show the clipping to 4 to 63.
  for (uint32_t n = 1; n <= 70; ++n) Insert(ace, std::u16string(n, u'A'), n);
  ace.Fixate();
  QueryParameters qp;
  qp.SetMinACEThreshold(0.0f);
  struct Case {
    uint32_t queryLen, first, last;  // first > last: nothing
  };
  // For example, a query of 13 looks 4 below and 5 above, giving 9 to 18. A query of 70 is coded
  // as 64 characters, so it sees the same window as 64: 60 to 69, clipped to 63.
  const Case cases[] = {
      {3, 1, 0},   {4, 4, 5},   {5, 4, 6},   {6, 4, 8},   {7, 5, 9},   {8, 6, 11},
      {9, 6, 12},  {10, 7, 14}, {12, 9, 16}, {13, 9, 18}, {20, 16, 25}, {64, 60, 63},
      {70, 60, 63},
  };
  for (const Case& c : cases) {
    std::set<uint32_t> expected;
    for (uint32_t n = c.first; n <= c.last; ++n) expected.insert(n);
    std::set<uint32_t> got;
    for (const ResItem& r : Search(ace, std::u16string(c.queryLen, u'A'), qp)) {
      got.insert(r.GetRecoffs());
    }
    EXPECT_EQ(got, expected) << "query length " << c.queryLen;
  }
}

TEST(AceInsertTest, StoresOnlyLengthsFourToSixtyThree) {
  Taker2Parameters params;
  ACE ace(params);
  // Insert returns the number of rows held afterwards, so a refused string gives back the
  // unchanged count: 0 here, and 2 for "XY" below.
  EXPECT_EQ(Insert(ace, u"ABC", 1), 0u);
  EXPECT_EQ(Insert(ace, std::u16string(64, u'B'), 2), 0u);
  EXPECT_EQ(ace.GetRowsCount(), 0u);
  EXPECT_EQ(Insert(ace, u"ABCD", 3), 1u);
  EXPECT_EQ(Insert(ace, std::u16string(63, u'B'), 4), 2u);
  EXPECT_EQ(Insert(ace, u"XY", 5), 2u);
  EXPECT_EQ(ace.GetRowsCount(), 2u);
  EXPECT_EQ(ace.GetSize(), 2u);
  EXPECT_EQ(ace.IsACEFull(), 0u);
  ace.Fixate();
  QueryParameters qp;
  qp.SetMinACEThreshold(0.0f);
  EXPECT_TRUE(Search(ace, u"ABC", qp).empty());
  // A query of 64 is still answered even though a string of that length cannot be stored; it finds
  // the row of 63.
  EXPECT_TRUE(ScoresById(Search(ace, std::u16string(64, u'B'), qp)).count(4));
  EXPECT_FALSE(ScoresById(Search(ace, std::u16string(64, u'B'), qp)).count(2));
}

// The scores the engine gives, recomputed row by row the slow way: code
// sets, pair flags, windows of five through the weight table, length factor.
class ReferenceIndex {
 public:
  // Keeps a reference only, so the index must outlive this object. It is used just for its coding;
  // none of its scores flow into the reference.
  explicit ReferenceIndex(const ACE& ace) : m_ace(ace) {}

  // The position in m_strings serves as the id, so strings must be added in the order of the ids
  // given to the index, starting at 0. Lengths the index refuses are kept here as well to hold the
  // numbering, and Search skips them.
  void Add(const std::u16string& s) {
    m_strings.push_back(s);
    std::vector<uint16_t> codes;
    m_ace.EncodePelkChars(s.c_str(), s.size(), &codes);
    std::bitset<128> set;
    for (uint16_t c : codes) set.set(c);
    m_sets.push_back(set);
  }

  std::map<uint32_t, int> Search(const std::u16string& q, float threshold) const {
    static const int kBelow[] = {0, 0, 0, 0, 0, 1, 2, 2, 2, 3, 3, 3, 3, 4};
    static const int kAbove[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5};
    const uint8_t n = static_cast<uint8_t>(q.size());
    const int below = kBelow[std::min<int>(n, 13)];
    const int above = kAbove[std::min<int>(n, 13)];
    std::vector<uint16_t> codes;
    m_ace.EncodePelkChars(q.c_str(), n, &codes);
    // Taken from the codes and not from q.size(), because coding stops at 64 characters. The two
    // pairs subtracted are the start and end pairs.
    const int len = static_cast<int>(codes.size() / 2) - 2;
    const uint8_t minScore = static_cast<uint8_t>(threshold * 100.0f + 0.5f);
    // 0.3 is a double, so the subtraction runs in double and is narrowed afterwards; changing that
    // order could shift a borderline row. With threshold 0.7 and five characters, need is 6 * 0.4
    // = 2.4, so three matching pairs are required. The floor of 0.1 keeps the filter active at low
    // thresholds.
    const float f = std::max(static_cast<float>(threshold - 0.3), 0.1f);
    const float need = static_cast<float>(len + 1) * f;
    std::map<uint32_t, int> out;
    for (uint32_t id = 0; id < m_strings.size(); ++id) {
      const int b = static_cast<int>(m_strings[id].size());
      if (b < 4 || b > 63 || b < len - below || b > len + above) continue;
      // The 1 in front and the 1, 0, 0 appended later pad the flags to len + 5 entries, so the
      // last window, starting at len, still has five flags to read.
      std::vector<int> flags{1};
      int count = 0;
      for (int j = 0; j <= len; ++j) {
        // A pair counts when its class, its step and the next class are all in the stored set. The
        // set has no positions, so codes from different places in the stored string can satisfy it
        // together.
        const bool x = m_sets[id][codes[2 * j]] && m_sets[id][codes[2 * j + 1]] &&
                       m_sets[id][codes[2 * j + 2]];
        flags.push_back(x);
        count += x;
      }
      if (static_cast<float>(count) < need) continue;
      flags.insert(flags.end(), {1, 0, 0});
      // The second of the five flags belongs to the pair being scored; when it is set the window
      // is credited (8 to 15, 24 to 31). A missing pair is credited only for 17, 18 and 19: the
      // pair before it matched, the one after did not, and at least one of the next two did.
      static const std::set<int> kCredited{8,  9,  10, 11, 12, 13, 14, 15, 17, 18,
                                           19, 24, 25, 26, 27, 28, 29, 30, 31};
      uint32_t sum = 0;
      for (int i = 0; i <= len; ++i) {
        const int p = 16 * flags[i] + 8 * flags[i + 1] + 4 * flags[i + 2] + 2 * flags[i + 3] +
                      flags[i + 4];
        sum += kCredited.count(p) ? 10 : 0;
      }
      // Only stored strings shorter than the query are marked down; longer ones keep the full
      // factor.
      const double lf = b >= len ? 1.0 : 1.0 - 0.8 * (len - b) / static_cast<double>(len + b);
      const auto score = static_cast<uint8_t>(
          std::floor(static_cast<double>(sum * 100) / static_cast<double>(10 * (len + 1)) * lf));
      if (score >= minScore) out[id] = score;
    }
    return out;
  }

 private:
  const ACE& m_ace;
  std::vector<std::u16string> m_strings;
  std::vector<std::bitset<128>> m_sets;
};

// Several thousand names of all lengths, so that every bank spans many
// words of rows: every query must score each row exactly as the slow
// reference does, wherever in its bank the row lies.
TEST(AceSearchTest, AgreesWithRowByRowReference) {
  Taker2Parameters params;
  ACE ace(params);
  ReferenceIndex reference(ace);
  std::mt19937 rng(2024);
  std::vector<std::u16string> names;
  for (uint32_t id = 0; id < 6000; ++id) {
    names.push_back(RandomName(rng));
    Insert(ace, names.back(), id);
    reference.Add(names.back());
  }
  ace.Fixate();
  ForEachVectorIsa([&] {
    // Seeded inside the lambda, so both vector forms answer the same queries.
    std::mt19937 queries(7);
    for (float threshold : {0.7f, 0.5f, 0.9f}) {
      QueryParameters qp;
      qp.SetMinACEThreshold(threshold);
      // Above the 6000 rows inserted, so trimming cannot hide a difference from the reference.
      qp.SetMaxACEResults(100000);
      for (int i = 0; i < 150; ++i) {
        const std::u16string q = Typo(names[queries() % names.size()], queries);
        const Results results = Search(ace, q, qp);
        ASSERT_EQ(ScoresById(results), reference.Search(q, threshold))
            << "query " << std::string(q.begin(), q.end()) << " threshold " << threshold;
        // The map comparison above cannot see an id returned twice; the size does.
        ASSERT_EQ(ScoresById(results).size(), results.size());
      }
    }
  });
}

TEST(AceSearchTest, TrimmingKeepsTiesOfTheFirstEntryCut) {
  Taker2Parameters params;
  ACE ace(params);
  std::mt19937 rng(5);
  std::vector<std::u16string> names;
  for (uint32_t id = 0; id < 3000; ++id) {
    names.push_back(RandomName(rng));
    Insert(ace, names.back(), id);
  }
  ace.Fixate();
  QueryParameters all;
  all.SetMinACEThreshold(0.4f);
  all.SetMaxACEResults(100000);
  for (uint32_t limit : {0u, 1u, 3u, 10u}) {
    QueryParameters trimmed = all;
    trimmed.SetMaxACEResults(limit);
    for (int i = 0; i < 40; ++i) {
      const std::u16string q = Typo(names[rng() % names.size()], rng);
      const Results full = Search(ace, q, all);
      const Results cut = Search(ace, q, trimmed);
      if (full.size() <= limit) {
        EXPECT_EQ(cut.size(), full.size());
        continue;
      }
      // full[limit] is the first entry beyond the limit, and entries tied with it stay. With limit
      // 3 and scores 100, 90, 83, 83, 83, 70 the cut score is 83 and five entries come back. Limit
      // 0 therefore still returns the ties for the best score.
      const uint8_t last = full[limit].GetScoreByte();
      const size_t expected = static_cast<size_t>(
          std::count_if(full.begin(), full.end(),
                        [last](const ResItem& r) { return r.GetScoreByte() >= last; }));
      ASSERT_EQ(cut.size(), expected);
      for (size_t k = 0; k < cut.size(); ++k) {
        EXPECT_EQ(cut[k].GetRecoffs(), full[k].GetRecoffs());
        EXPECT_EQ(cut[k].GetScoreByte(), full[k].GetScoreByte());
      }
    }
  }
}

// --- fixation and the stream section -------------------------------------------

struct Built {
  Taker2Parameters params;
  std::unique_ptr<ACE> ace;
  std::vector<std::u16string> names;
};

void Build(Built& b, uint32_t count, uint32_t seed, bool fixate) {
  b.ace = std::make_unique<ACE>(b.params);
  std::mt19937 rng(seed);
  for (uint32_t id = 0; id < count; ++id) {
    b.names.push_back(RandomName(rng));
    // Ids run 1, 4, 7 and so on, so they differ from row numbers and a mix-up of the two would
    // show in the answers.
    Insert(*b.ace, b.names.back(), id * 3 + 1);
  }
  if (fixate) b.ace->Fixate();
}

std::vector<std::u16string> Queries(const Built& b, uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::u16string> queries;
  for (uint32_t i = 0; i < count; ++i) {
    queries.push_back(Typo(b.names[rng() % b.names.size()], rng));
  }
  return queries;
}

std::vector<Results> AnswerAll(const ACE& ace, const std::vector<std::u16string>& queries) {
  QueryParameters qp;
  qp.SetMinACEThreshold(0.6f);
  std::vector<Results> answers;
  for (const auto& q : queries) answers.push_back(Search(ace, q, qp));
  return answers;
}

// Compares order as well as content. A failed ASSERT leaves only this helper, so the calling test
// goes on.
void ExpectSameAnswers(const std::vector<Results>& a, const std::vector<Results>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size()) << "query " << i;
    for (size_t k = 0; k < a[i].size(); ++k) {
      ASSERT_EQ(a[i][k].GetRecoffs(), b[i][k].GetRecoffs());
      ASSERT_EQ(a[i][k].GetScoreByte(), b[i][k].GetScoreByte());
    }
  }
}

TEST(AceFixateTest, TrimsBanksCountsCodesAndIsIdempotent) {
  Built b;
  Build(b, 2000, 11, false);
  const auto queries = Queries(b, 100, 12);
  const auto before = AnswerAll(*b.ace, queries);
  b.ace->Fixate();
  EXPECT_TRUE(b.ace->IsFixated());
  const ACEProc<uint64_t>& proc = b.ace->GetProc();
  uint32_t rows = 0;
  for (uint32_t bank = 0; bank < 64; ++bank) {
    // Fixation trims a bank to the 64-bit words its rows need: 64 rows take one word, 65 take two.
    EXPECT_EQ(proc.GetBankWords(bank), (proc.GetBankRows(bank) + 63) / 64) << "bank " << bank;
    rows += proc.GetBankRows(bank);
  }
  EXPECT_EQ(rows, b.ace->GetRowsCount());
  ASSERT_NE(proc.GetColsFreq(), nullptr);
  EXPECT_EQ(proc.GetColsFreq()[60], rows);  // every string starts with code 60
  // Classes are remainders of 63, so they end at 62, and step codes start at 64; nothing produces
  // 63.
  EXPECT_EQ(proc.GetColsFreq()[63], 0u);
  ExpectSameAnswers(before, AnswerAll(*b.ace, queries));

  const std::string once = Bytes(*b.ace);
  b.ace->Fixate();
  EXPECT_EQ(Bytes(*b.ace), once);
}

TEST(AceStreamTest, FreshIndexSection) {
  Taker2Parameters params;
  ACE ace(params);
  const std::string bytes = Bytes(ace);
  // The explicit length is needed because the text contains zero bytes. The magic stands in a
  // literal of its own, since directly after \x00 its letters A, C and E would be read as further
  // hex digits.
  const std::string expected(
      "\x01\x00\x00\x00"  // version
      "\x00\x01\x00\x00"  // not fixated, engine follows, reserved
      "\x00\x00\x00\x00"  // full
      "\x00\x00\x00\x00"  // rows
      "ACE2"
      "\x80\x00\x00\x00"  // code columns
      "\x00\x00\x00\x00"  // row limit
      "\x40\x00\x00\x00"  // bank slots
      "\x00\x00\x00\x00"  // banks used
      "\x40\x00\x00\x00",  // reserved
      40);
  EXPECT_EQ(bytes, expected);
  std::istringstream is(bytes);
  ACE loaded(params, &is);
  EXPECT_FALSE(loaded.IsFixated());
  EXPECT_TRUE(Search(loaded, u"MEIER", QueryParameters()).empty());
}

TEST(AceStreamTest, SaveThenLoadAnswersExactlyAsBefore) {
  for (bool fixate : {true, false}) {
    Built b;
    Build(b, 5000, 21, fixate);
    const auto queries = Queries(b, 300, 22);
    const auto before = AnswerAll(*b.ace, queries);
    const std::string bytes = Bytes(*b.ace);
    std::istringstream is(bytes);
    ACE loaded(b.params, &is);
    EXPECT_EQ(loaded.IsFixated(), fixate);
    EXPECT_EQ(loaded.GetRowsCount(), b.ace->GetRowsCount());
    EXPECT_EQ(loaded.IsACEFull(), b.ace->IsACEFull());
    ExpectSameAnswers(before, AnswerAll(loaded, queries));
    EXPECT_EQ(Bytes(loaded), bytes);
  }
}

// A small index of one bank (all names of five characters), so that the
// offsets of its section are known.
std::string OneBankSection(Taker2Parameters& params) {
  ACE ace(params);
  const char16_t* const names[] = {u"Meier", u"Maier", u"Meyer", u"Mayer", u"Huber",
                                   u"Weber", u"Bauer", u"Hofer", u"Moser", u"Lang_"};
  // Ids equal row numbers here, and ten rows fit in one 64-bit word. The tests below rely on both.
  for (uint32_t id = 0; id < std::size(names); ++id) ace.Insert(5, names[id], id);
  ace.Fixate();
  return Bytes(ace);
}

// Offsets in OneBankSection: ACE header 16 bytes, engine header 24, five
// empty slots, the slot of bank 5 with one word per column, 58 empty slots.
constexpr size_t kCodeColumns = 20, kBankSlots = 28, kBanksUsed = 32, kSlot5 = 60,
                 kBankNumber = 64, kRowCount = 65, kWordCount = 69, kColumnCount = 73,
                 kBytesPerWord = 78, kIds = 82, kColumns = kIds + 64 * 4;

// Writes the low byte first, as the section stores its numbers. The caller must leave four bytes
// from at within the string.
void Patch32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Returns 0 when the section loads. Exceptions of other types are not caught and fail the test.
int LoadError(Taker2Parameters& params, const std::string& bytes) {
  std::istringstream is(bytes);
  try {
    ACE loaded(params, &is);
  } catch (const BaseException& e) {
    return e.GetErrorId();
  }
  return 0;
}

TEST(AceStreamTest, InconsistentSectionsAreRefused) {
  Taker2Parameters params;
  const std::string good = OneBankSection(params);
  // Confirms the offsets and that the untouched section loads, so a failure below comes from the
  // patched field alone.
  ASSERT_EQ(good.size(), kColumns + 129 * 8 + 58 * 4);
  ASSERT_EQ(LoadError(params, good), 0);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int code;
  };
  // 507 marks fields that contradict each other, 502 a read past the end and 503 the version. In
  // the last case 0x400 is bit 10, the first beyond rows 0 to 9.
  const Case cases[] = {
      {"version 2", 0, 2, 503},
      {"no engine", 4, 0x00000000, 507},
      {"fixated flag 2", 4, 0x00000102, 507},
      {"fewer code columns than the bank", kCodeColumns, 127, 507},
      {"no bank slots", kBankSlots, 0, 507},
      {"more slots than a byte can number", kBankSlots, 1000, 507},
      {"more banks used than present", kBanksUsed, 2, 507},
      {"slot flag 2", kSlot5, 2, 507},
      {"rows beyond the words", kRowCount, 0xFFFFFFFF, 507},
      {"no words for its rows", kWordCount, 0, 507},
      {"words beyond the stream", kWordCount, 0x03FFFFFF, 502},
      {"bank of 128 columns", kColumnCount, 128, 507},
      {"4-byte words", kBytesPerWord, 4, 507},
      {"a bit of a row the bank lacks", kColumns, 0x00000400, 507},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    Patch32(bad, c.at, c.value);
    EXPECT_EQ(LoadError(params, bad), c.code) << c.what;
  }
  std::string numbered = good;
  // Set as a single byte, because Patch32 would also overwrite the row count that follows it.
  // Slots are numbered 0 to 63, so 64 is the first number out of range.
  numbered[kBankNumber] = 64;
  EXPECT_EQ(LoadError(params, numbered), 507) << "bank number beyond the slots";
}

TEST(AceStreamTest, TruncatedSectionsRaiseReadErrors) {
  Taker2Parameters params;
  const std::string good = OneBankSection(params);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // The version is read with the plain stream reader.
    EXPECT_EQ(LoadError(params, good.substr(0, cut)), cut < 4 ? 2004 : 502) << "cut " << cut;
  }
}

TEST(AceStreamTest, FlippedBitsNeverCrash) {
  Built b;
  Build(b, 300, 31, true);
  const std::string good = Bytes(*b.ace);
  const auto queries = Queries(b, 20, 32);
  std::mt19937 rng(33);
  for (int trial = 0; trial < 3000; ++trial) {
    std::string bad = good;
    for (int flips = 1 + trial % 3; flips > 0; --flips) {
      bad[rng() % bad.size()] ^= static_cast<char>(1 << (rng() % 8));
    }
    std::istringstream is(bad);
    try {
      ACE loaded(b.params, &is);
      // Some flips, such as those in a row id, can pass the load checks, so a section that loads
      // is queried too.
      AnswerAll(loaded, queries);
    } catch (const BaseException& e) {
      const int code = e.GetErrorId();
      ASSERT_TRUE(code == 502 || code == 503 || code == 507) << code;
    }
  }
}

// Rows marked in the deletion column are skipped by queries and left out
// when the index is saved again.
TEST(AceStreamTest, DeletedRowsAreSkippedAndDropped) {
  Taker2Parameters params;
  std::string bytes = OneBankSection(params);
  // The deletion column follows the 128 code columns, at eight bytes per column; the lowest bit of
  // its first byte is row 0.
  const size_t deletionColumn = kColumns + 128 * 8;
  bytes[deletionColumn] = 0x01;  // row 0, "Meier"
  std::istringstream is(bytes);
  ACE loaded(params, &is);
  QueryParameters qp;
  auto scores = ScoresById(Search(loaded, u"Meier", qp));
  EXPECT_FALSE(scores.count(0));
  EXPECT_TRUE(scores.count(1));  // Maier

  std::istringstream again(Bytes(loaded));
  ACE reloaded(params, &again);
  EXPECT_EQ(reloaded.GetProc().GetBankRows(5), 9u);
  // Equal scores by id show that the remaining rows kept their ids and codes when row 0 was
  // dropped.
  EXPECT_EQ(ScoresById(Search(reloaded, u"Meier", qp)), scores);
}

// --- threads ------------------------------------------------------------------------

TEST(AceConcurrencyTest, ParallelQueriesMatchSequentialOnes) {
  Built b;
  Build(b, 20000, 41, true);
  const auto queries = Queries(b, 200, 42);
  const auto expected = AnswerAll(*b.ace, queries);
  std::vector<std::vector<Results>> got(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    // Each thread writes only its own element of got, which has its full size before the first
    // thread starts. t is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] { got[t] = AnswerAll(*b.ace, queries); });
  }
  for (auto& t : threads) t.join();
  for (const auto& answers : got) ExpectSameAnswers(expected, answers);
}

}  // namespace
}  // namespace Pelk::Sorv2
