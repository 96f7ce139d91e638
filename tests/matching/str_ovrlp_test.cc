#include "pelk/sorv2/matching/str_ovrlp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "pelk/sorv2/foundations/sorv_exception.h"

// Counts heap allocations of this test program, so that a test can show that
// comparisons obtain no memory.
namespace {
size_t g_allocations = 0;
}  // namespace

// The replacements pair malloc with free by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace Pelk::Sorv2 {

class StrOvrlpInspector {
 public:
  // Number of cells of the cell table that are not zero.
  static size_t DirtyCells(const StrOvrlp& s) {
    size_t dirty = 0;
    for (uint32_t i = 0; i < StrOvrlp::kDiagonals * StrOvrlp::kPositions; ++i) {
      dirty += s.m_cells[i] != 0;
    }
    return dirty;
  }
};

namespace {

uint8_t Len(const std::u16string& s) { return static_cast<uint8_t>(s.size()); }

// Full form with a newly analysed query; the best share starts at a value
// the comparison never writes.
constexpr double kUntouched = -7.0;
struct Outcome {
  double similarity;
  double bestShare = kUntouched;
};
Outcome Compare(StrOvrlp& s, const std::u16string& query, const std::u16string& candidate,
                eStrOvrlpScenario scenario) {
  Outcome out;
  uint32_t count = 0;
  out.similarity = s.ComputeStrOvrlp(Len(query), query.data(), Len(candidate), candidate.data(),
                                     true, &out.bestShare, &count, nullptr, scenario);
  return out;
}

// The leading digits as given, e.g. 0.9158507... for 9158507 at 1e7.
int64_t Digits(double x) { return static_cast<int64_t>(std::floor(x * 1e7)); }

TEST(StrOvrlpTest, WorkedValuesWithTheDefaultParameters) {
  struct Row {
    std::u16string query, candidate;
    eStrOvrlpScenario scenario;
    int64_t digits;  // of the similarity, times 1e7
    double bestShare;
  };
  const std::vector<Row> rows = {
      {u"MEIER", u"MAIER", eScenario1, 9158507, 60.0 / 70.0},
      {u"MEIER", u"MAIER", eScenario2, 6482158, kUntouched},
      {u"ABCDEF", u"ABDEF", eScenario0, 9431038, 65.0 / 70.0},
      {u"ABCDEF", u"ABCDEFGHIJ", eScenario3, 8902699, kUntouched},
      {u"ABCDEF", u"ABCDEFGHIJ", eScenario4, 8164192, kUntouched},
      {u"ABC", u"XYZ", eScenario1, 2628019, kUntouched},  // the end symbols match
      {u"ABC", u"XYZ", eScenario0, 0, 0.0},               // no common run of two
  };
  StrOvrlp s;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.query.begin(), r.query.end()) + " / " +
                 std::string(r.candidate.begin(), r.candidate.end()) + " scenario " +
                 std::to_string(r.scenario));
    const Outcome out = Compare(s, r.query, r.candidate, r.scenario);
    EXPECT_EQ(Digits(out.similarity), r.digits);
    EXPECT_EQ(out.bestShare, r.bestShare);
    EXPECT_EQ(StrOvrlpInspector::DirtyCells(s), 0u);
  }
  EXPECT_EQ(Compare(s, u"ABC", u"XYZ", eScenario0).similarity, 0.0);
}

TEST(StrOvrlpTest, DeclaredWildSymbolsAreCreditedUpToTheFullScore) {
  StrOvrlp s;
  EXPECT_EQ(Digits(Compare(s, u"ME?ER", u"MEIER", eScenario1).similarity), 9158507);
  s.SetWildSymbols(1);
  EXPECT_EQ(Compare(s, u"ME?ER", u"MEIER", eScenario1).similarity, 1.0);
  // The credit stays in force for the next query and is cut at the full
  // score: MEIER matches whole already.
  EXPECT_EQ(Compare(s, u"MEIER", u"MEIER", eScenario1).similarity, 1.0);
  // With n-grams of two, a don't-care at either end earns one more Base:
  // EIER_ scores 50, the declared wild symbol 10 and the end 10 more.
  EXPECT_EQ(Compare(s, u"?EIER", u"XEIER", eScenario0).similarity, 1.0);
  EXPECT_EQ(Compare(s, u"MEIE?", u"MEIEX", eScenario0).similarity, 1.0);
  EXPECT_EQ(Digits(Compare(s, u"AEIER", u"XEIER", eScenario0).similarity), 9158507);
  s.SetWildSymbols(0);
  EXPECT_EQ(Digits(Compare(s, u"ME?ER", u"MEIER", eScenario1).similarity), 9158507);
}

TEST(StrOvrlpTest, IdenticalStringsGiveOneUpTo123Characters) {
  StrOvrlp s;
  std::mt19937 rng(11);
  std::u16string text;
  for (int len = 1; len <= 125; ++len) {
    text.push_back(static_cast<char16_t>(u'A' + rng() % 26));
    for (int scenario = 0; scenario <= 7; ++scenario) {
      const double sim =
          Compare(s, text, text, static_cast<eStrOvrlpScenario>(scenario)).similarity;
      if (len <= 123) {
        ASSERT_EQ(sim, 1.0) << len << " scenario " << scenario;
      } else if (scenario == 1 || scenario == 2) {
        // The run covers 126 or 127 positions while qL stays at 125, and no
        // wild symbols were declared, so nothing cuts the score; without a
        // length penalty it passes 1.0.
        ASSERT_GT(sim, 1.0) << len << " scenario " << scenario;
      }
    }
  }
}

TEST(StrOvrlpTest, CellTableIsAllZeroAfterEveryComparison) {
  StrOvrlp s;
  std::mt19937 rng(5);
  const std::u16string alphabets[] = {u"AB", u"ABCDE", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ_?"};
  for (int round = 0; round < 600; ++round) {
    const std::u16string& alphabet = alphabets[round % 3];
    auto randomString = [&](uint32_t maxLen) {
      std::u16string t(1 + rng() % maxLen, u' ');
      for (char16_t& c : t) c = alphabet[rng() % alphabet.size()];
      return t;
    };
    // Long strings reach the cut at 125 characters and the clamped
    // diagonals of 124- and 125-character queries.
    const uint32_t maxLen = round % 5 == 0 ? 127 : 20;
    const std::u16string query = randomString(maxLen);
    std::u16string candidate = round % 2 ? randomString(maxLen) : query;
    if (round % 2 == 0 && candidate.size() > 2) candidate.erase(rng() % candidate.size(), 1);
    uint32_t count = 1;
    double share = 0.0;
    std::vector<clust> clusters(16383);
    s.ComputeStrOvrlp(Len(query), query.data(), Len(candidate), candidate.data(), true, &share,
                      &count, clusters.data(), static_cast<eStrOvrlpScenario>(round % 8));
    ASSERT_EQ(StrOvrlpInspector::DirtyCells(s), 0u) << "round " << round;
  }
}

// The scan matches a zero character of the query with anything; the
// clean-up must find those cells too.
TEST(StrOvrlpTest, ZeroCharacterInTheQueryLeavesNoCellBehind) {
  StrOvrlp s;
  const char16_t query[] = {u'A', 0, u'C', u'D'};
  double share = 0.0;
  uint32_t count = 0;
  s.ComputeStrOvrlp(4, query, 4, u"ABCD", true, &share, &count, nullptr, eScenario1);
  EXPECT_EQ(StrOvrlpInspector::DirtyCells(s), 0u);
  // And the next query is not disturbed by leftovers.
  EXPECT_EQ(Digits(Compare(s, u"MEIER", u"MAIER", eScenario1).similarity), 9158507);
}

TEST(StrOvrlpTest, ComparisonsObtainNoMemory) {
  StrOvrlp s;
  ASSERT_TRUE(s.InitQuery(9, u"SCHMIDTKE"));
  const std::u16string candidates[] = {u"SCHMITTKE", u"SMIDT", u"KESCHMIDT",
                                       std::u16string(125, u'S')};
  const size_t before = g_allocations;
  for (const std::u16string& c : candidates) {
    for (int scenario = 0; scenario <= 7; ++scenario) {
      s.ComputeStrOvrlp(Len(c), c.data(), static_cast<eStrOvrlpScenario>(scenario));
    }
  }
  EXPECT_EQ(g_allocations, before);
}

TEST(StrOvrlpTest, CandidateFormsNeedAQueryAndCheckTheCandidate) {
  StrOvrlp s;
  try {
    s.ComputeStrOvrlp(5, u"MAIER", eScenario1);
    FAIL() << "compared without a query";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), SorvException::BeyondLimits);
  }
  EXPECT_THROW(s.ComputeStrOvrlp(5, u"MAIER", 0.0, 1), SorvException);

  ASSERT_TRUE(s.InitQuery(5, u"MEIER"));
  EXPECT_EQ(Digits(s.ComputeStrOvrlp(5, u"MAIER", eScenario1)), 9158507);
  EXPECT_EQ(Digits(s.ComputeStrOvrlp(5, u"MAIER", 0.0, 1)), 9158507);
  const std::u16string longCand(128, u'M');
  EXPECT_EQ(s.ComputeStrOvrlp(0, u"MAIER", eScenario1), -1.0);
  EXPECT_EQ(s.ComputeStrOvrlp(128, longCand.data(), eScenario1), -1.0);
  EXPECT_EQ(s.ComputeStrOvrlp(5, nullptr, eScenario1), -1.0);

  // 126 or 127 characters are compared by their first 125.
  std::u16string cand127(127, u'X');
  cand127.replace(0, 5, u"MAIER");
  const double cut = s.ComputeStrOvrlp(125, cand127.data(), eScenario1);
  EXPECT_EQ(s.ComputeStrOvrlp(126, cand127.data(), eScenario1), cut);
  EXPECT_EQ(s.ComputeStrOvrlp(127, cand127.data(), eScenario1), cut);
}

TEST(StrOvrlpTest, RefusedQueriesAndThePairFormsChecks) {
  StrOvrlp s;
  const std::u16string tooLong(128, u'A');
  EXPECT_FALSE(s.InitQuery(0, u"A"));
  EXPECT_FALSE(s.InitQuery(1, nullptr));
  EXPECT_FALSE(s.InitQuery(128, tooLong.data()));
  EXPECT_THROW(s.ComputeStrOvrlp(1, u"A", eScenario1), SorvException);

  double share = kUntouched;
  uint32_t count = 0;
  EXPECT_EQ(
      s.ComputeStrOvrlp(128, tooLong.data(), 1, u"A", true, &share, &count, nullptr, eScenario1),
      -1.0);
  EXPECT_EQ(s.ComputeStrOvrlp(5, u"MEIER", 5, u"MAIER", true, &share, &count, nullptr, 0.0, 0),
            -1.0);

  // A refused analysis keeps the query that was ready.
  ASSERT_TRUE(s.InitQuery(5, u"MEIER"));
  EXPECT_FALSE(s.InitQuery(128, tooLong.data()));
  EXPECT_EQ(Digits(s.ComputeStrOvrlp(5, u"MAIER", eScenario1)), 9158507);

  EXPECT_EQ(Digits(s.ComputeStrOvrlp(5, u"MEIER", 5, u"MAIER", true, eScenario1)), 9158507);
  EXPECT_EQ(s.ComputeStrOvrlp(5, u"MEIER", 128, tooLong.data(), false, eScenario1), -1.0);
  EXPECT_EQ(s.ComputeStrOvrlp(5, u"MEIER", 0, u"MAIER", false, eScenario1), -1.0);
  EXPECT_EQ(Digits(s.ComputeStrOvrlp(5, u"MAIER", eScenario1)), 9158507);  // still ready
  // An empty candidate with the new-query flag forgets the query.
  EXPECT_EQ(s.ComputeStrOvrlp(5, u"MEIER", 0, u"MAIER", true, eScenario1), -1.0);
  EXPECT_THROW(s.ComputeStrOvrlp(5, u"MAIER", eScenario1), SorvException);
}

TEST(StrOvrlpTest, ClusterReportFillsOnlyWhatWasAskedFor) {
  StrOvrlp s;
  clust sentinel{};
  sentinel.diagStart = 99;
  sentinel.callerData[0] = 42;
  sentinel.callerData[29] = 43;
  std::vector<clust> clusters(4, sentinel);
  double share = 0.0;

  uint32_t count = 0;
  s.ComputeStrOvrlp(5, u"MEIER", 5, u"MAIER", true, &share, &count, clusters.data(), eScenario1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(clusters[0].diagStart, 99);

  // _MEIER_ and _MAIER_ on diagonal 6: _M joined across the changed symbol
  // with IER_, without the begin and end symbols: positions 1 to 5.
  count = 1;
  s.ComputeStrOvrlp(5, u"MEIER", 5, u"MAIER", true, &share, &count, clusters.data(), eScenario1);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(clusters[0].diagStart, 6);
  EXPECT_EQ(clusters[0].diagEnd, 6);
  EXPECT_EQ(clusters[0].posStart, 1);
  EXPECT_EQ(clusters[0].posEnd, 5);
  EXPECT_EQ(clusters[0].score, 60);
  EXPECT_EQ(clusters[0].callerData[0], 42);
  EXPECT_EQ(clusters[0].callerData[29], 43);
  EXPECT_EQ(clusters[1].diagStart, 99);

  // Two runs that no error joins: both reported, the better first.
  count = 1;
  share = kUntouched;
  s.ComputeStrOvrlp(10, u"ABCDEFGHIJ", 10, u"FGHIJKABCD", true, &share, &count, clusters.data(),
                    eScenario0);
  ASSERT_EQ(count, 2u);
  EXPECT_GE(clusters[0].score, clusters[1].score);
  EXPECT_EQ(share, clusters[0].score / 120.0);

  count = 1;
  s.ComputeStrOvrlp(3, u"ABC", 3, u"XYZ", true, &share, &count, clusters.data(), eScenario0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(share, 0.0);
}

TEST(StrOvrlpTest, EntropyOfTheLeadingRunsOfTheLastComparison) {
  StrOvrlp s;
  EXPECT_EQ(s.GetEntropy(10), -1.0);  // nothing compared yet
  // One run of 60 leads, the rest lie below 2 Base.
  Compare(s, u"MEIER", u"MAIER", eScenario1);
  EXPECT_EQ(s.GetEntropy(10), 1.0);
  EXPECT_EQ(s.GetEntropy(0), -1.0);
  // Two runs: FGHIJ_ and _ABCD (end symbols included), 60 and 50.
  uint32_t count = 1;
  std::vector<clust> clusters(8);
  double share = 0.0;
  s.ComputeStrOvrlp(10, u"ABCDEFGHIJ", 10, u"FGHIJKABCD", true, &share, &count, clusters.data(),
                    eScenario0);
  ASSERT_EQ(count, 2u);
  const double a = clusters[0].score, b = clusters[1].score;
  EXPECT_DOUBLE_EQ(s.GetEntropy(2), ((a * a + b * b) / ((a + b) * (a + b)) * 2 - 1) / 1);
}

TEST(StrOvrlpTest, ClearGivesTheTablesBackAndKeepsTheQuery) {
  StrOvrlp s;
  ASSERT_TRUE(s.InitQuery(5, u"MEIER"));
  const double before = s.ComputeStrOvrlp(5, u"MAIER", eScenario1);
  s.Clear();
  EXPECT_EQ(s.GetEntropy(5), -1.0);
  EXPECT_EQ(s.ComputeStrOvrlp(5, u"MAIER", eScenario1), before);
  EXPECT_EQ(StrOvrlpInspector::DirtyCells(s), 0u);
}

TEST(StrOvrlpTest, CopiesCompareAloneAndOwnWhatTheyNeed) {
  auto original = std::make_unique<StrOvrlp>();
  ASSERT_TRUE(original->InitQuery(5, u"ME?ER"));
  original->SetWildSymbols(1);
  StrOvrlp copy(*original);
  StrOvrlp assigned;
  assigned = *original;
  original.reset();  // the copies must not share its parameters or tables
  EXPECT_EQ(copy.ComputeStrOvrlp(5, u"MEIER", eScenario1), 1.0);
  EXPECT_EQ(assigned.ComputeStrOvrlp(5, u"MEIER", eScenario1), 1.0);
  EXPECT_EQ(copy.GetDontCare(), u'?');

  Taker2Parameters params;
  StrOvrlp shared(params);
  StrOvrlp sharedCopy(shared);
  EXPECT_EQ(sharedCopy.GetParams(), &params);
}

TEST(StrOvrlpTest, JointScoreIsHalfABasePerDiagonal) {
  StrOvrlp s;
  EXPECT_EQ(s.JointScore(1, 0, 0, 0), -5);
  EXPECT_EQ(s.JointScore(3, 7, 1, 2), -15);
  EXPECT_EQ(s.JointScore(0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
