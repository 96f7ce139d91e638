#include "pelk/sorv2/matching/levenshtein.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "matching/edit_distance.h"
#include "tests/matching/each_vector_isa.h"

namespace Pelk::Sorv2 {
namespace {

double Sim(const std::u16string& a, const std::u16string& b) {
  return Levenshtein::ComputeStrOvrlp(a.data(), static_cast<int>(a.size()), b.data(),
                                      static_cast<int>(b.size()));
}

// The similarity curve, written out the way the library must evaluate it.
double Curve(int m, int d) {
  const double s = static_cast<double>(m - d) / m;
  return (-0.625 * s) * s + 1.625 * s;
}

TEST(LevenshteinTest, WorkedValuesInBothOrdersAndBothForms) {
  struct Row {
    std::u16string a, b;
    double expected;
  };
  const std::vector<Row> rows = {
      {u"x", u"x", 1.0},
      {u"abcd", u"abxd", 0.8671875},
      {u"MEIER", u"MAIER", 0.9},
      {u"abc", u"abcdef", 0.65625},
      {u"SCHMIDT", u"SCHMITT", Curve(7, 1)},
      {u"ab", u"ba", 0.0},     // no transposition step
      {u"A", u"a", 0.0},       // no case folding
      {u"\u00e9", u"e", 0.0},  // no accent folding
      {u"", u"abc", 0.0},
      {u"", u"", 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a.begin(), r.a.end()) + " / " + std::string(r.b.begin(), r.b.end()));
    EXPECT_EQ(Sim(r.a, r.b), r.expected);
    EXPECT_EQ(Sim(r.b, r.a), r.expected);
    EXPECT_EQ(Levenshtein::ComputeStrOvrlp(r.a.c_str(), r.b.c_str()), r.expected);
  }
  EXPECT_NEAR(Curve(7, 1), 0.9336734693, 1e-10);
}

TEST(LevenshteinTest, IdenticalStringsUpTo255UnitsAndNothingLonger) {
  std::u16string s;
  for (int len = 1; len <= 256; ++len) {
    s.push_back(static_cast<char16_t>(u'a' + len % 7));
    EXPECT_EQ(Sim(s, s), len <= 255 ? 1.0 : 0.0) << len;
  }
  // One string beyond the limit is enough, even against a short one.
  EXPECT_EQ(Sim(s, u"a"), 0.0);
  EXPECT_EQ(Levenshtein::ComputeStrOvrlp(s.c_str(), s.c_str()), 0.0);
}

// Pairs around the lengths where the implementation changes method: the
// shorter string filling a 64-bit word exactly, and both strings longer.
TEST(LevenshteinTest, LastUnitChangedFollowsTheCurveAtEveryLength) {
  for (int len : {19, 20, 63, 64, 65, 100, 255}) {
    std::u16string a(len, u'q');
    for (int i = 0; i < len; ++i) a[i] = static_cast<char16_t>(u'A' + i % 26);
    std::u16string b = a;
    b.back() = u'#';
    EXPECT_EQ(Sim(a, b), Curve(len, 1)) << len;
    EXPECT_EQ(Sim(b, a), Curve(len, 1)) << len;
  }
  EXPECT_NEAR(Curve(20, 1), 0.9796875, 1e-12);
}

TEST(LevenshteinTest, ZeroTerminatedFormStopsAtTheTerminator) {
  const char16_t a[] = {u'a', u'b', 0, u'c', u'd', 0};
  const char16_t b[] = {u'a', u'b', u'c', u'd', 0};
  EXPECT_EQ(Levenshtein::ComputeStrOvrlp(a, b), Curve(4, 2));
  EXPECT_EQ(Levenshtein::ComputeStrOvrlp(a, u"ab"), 1.0);
}

// The bit-parallel distance against the plain dynamic programme on random
// pairs. Small alphabets give many matches; the wide alphabets mix
// characters whose home slots collide in the pattern table, and the last one
// gives long patterns far more distinct characters than a word has.
TEST(LevenshteinTest, FastDistanceAgreesWithThePlainMatrix) {
  std::vector<std::u16string> alphabets = {u"ab", u"abcd", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                           u"A\u00c1\u4041\u4141\uffff\u0001\u0080\u00ff"};
  alphabets.emplace_back();
  for (char16_t c = 0; c < 300; ++c)
    alphabets.back().push_back(static_cast<char16_t>(0x400 + c * 7));
  std::mt19937 rng(20261222);
  for (const std::u16string& alphabet : alphabets) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 3000; ++round) {
      // Mostly word lengths, some pairs reaching the 255-unit limit.
      const uint32_t maxLen = round % 10 == 0 ? 255 : 70;
      std::uniform_int_distribution<uint32_t> length(0, maxLen);
      std::u16string a(length(rng), u' '), b;
      for (char16_t& c : a) c = alphabet[pick(rng)];
      if (round % 3 == 0) {
        // A mutated copy, so that distances are small as well as large.
        b = a;
        for (int e = round % 7; e > 0 && !b.empty(); --e) b[rng() % b.size()] = alphabet[pick(rng)];
        if (round % 2 == 0 && b.size() < 255) b.insert(b.begin() + rng() % (b.size() + 1), u'z');
      } else {
        b.resize(length(rng));
        for (char16_t& c : b) c = alphabet[pick(rng)];
      }
      const uint32_t la = static_cast<uint32_t>(a.size());
      const uint32_t lb = static_cast<uint32_t>(b.size());
      const uint32_t expected = EditDistanceByRows(a.data(), la, b.data(), lb);
      ASSERT_EQ(EditDistance(a.data(), la, b.data(), lb), expected) << la << " " << lb;
      ASSERT_EQ(EditDistance(b.data(), lb, a.data(), la), expected) << la << " " << lb;
      // A prepared pattern, the longer string as well as the shorter, with
      // and without a limit to stop at.
      const uint32_t limit = static_cast<uint32_t>(rng() % (std::max(la, lb) + 2));
      ForEachVectorIsa([&] {
        for (const auto& [pattern, text] : {std::pair(&a, &b), std::pair(&b, &a)}) {
          const EditDistancePattern prepared(*pattern);
          ASSERT_EQ(prepared.Distance(*text), expected) << la << " " << lb;
          const uint32_t stopped = prepared.Distance(*text, limit);
          if (expected <= limit) {
            ASSERT_EQ(stopped, expected) << la << " " << lb << " " << limit;
          } else {
            ASSERT_GT(stopped, limit) << la << " " << lb << " " << limit;
          }
        }
      });
      if (HasFatalFailure()) return;
      const int m = static_cast<int>(std::max(la, lb));
      ASSERT_EQ(Sim(a, b), m == 0 ? 1.0 : Curve(m, static_cast<int>(expected)));
    }
  }
}

// The fast path keeps its mask table per thread; threads comparing at the
// same time must not see each other's patterns.
TEST(LevenshteinTest, ConcurrentCallsGiveTheSameResults) {
  std::mt19937 rng(3);
  std::vector<std::pair<std::u16string, std::u16string>> pairs(2000);
  std::vector<double> expected;
  for (auto& [a, b] : pairs) {
    a.resize(1 + rng() % 30);
    b.resize(1 + rng() % 30);
    for (char16_t& c : a) c = static_cast<char16_t>(u'a' + rng() % 6);
    for (char16_t& c : b) c = static_cast<char16_t>(u'a' + rng() % 6);
    expected.push_back(Sim(a, b));
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < pairs.size(); ++i) {
          mismatches[t] += Sim(pairs[i].first, pairs[i].second) != expected[i];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace Pelk::Sorv2
