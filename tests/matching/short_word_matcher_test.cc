#include "pelk/sorv2/matching/short_word_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pelk/sorv2/matching/levenshtein.h"

namespace Pelk::Sorv2 {
namespace {

// Optimal string alignment distance by the plain recurrence.
uint32_t ReferenceDistance(const std::u16string& a, const std::u16string& b) {
  std::vector<std::vector<uint32_t>> d(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

ShortWordMatcher Build(const std::vector<std::u16string>& strings) {
  ShortWordMatcher m;
  for (size_t i = 0; i < strings.size(); ++i) m.Add(strings[i], static_cast<uint32_t>(i));
  m.Finish();
  return m;
}

std::vector<std::u16string> Found(const ShortWordMatcher& m, const std::vector<std::u16string>& strings,
                                  const std::u16string& word) {
  std::vector<ShortWordMatcher::Match> out;
  m.Search(word, out);
  std::vector<std::u16string> found;
  for (const auto& match : out) {
    EXPECT_EQ(match.length, strings[match.id].size());
    EXPECT_EQ(match.edits, ReferenceDistance(word, strings[match.id]));
    found.push_back(strings[match.id]);
  }
  return found;
}

TEST(ShortWordMatcherTest, TypingErrorsOfShortWords) {
  const std::vector<std::u16string> stored = {u"smith", u"baker", u"berry", u"fox",  u"jo",
                                              u"a",     u"timothy", u"campley", u"ann", u"anne",
                                              u"elizabeth"};
  const ShortWordMatcher m = Build(stored);
  using V = std::vector<std::u16string>;
  struct Row {
    std::u16string word;
    V expected;
  };
  const std::vector<Row> rows = {
      {u"smtih", {u"smith"}},            // swap of neighbours: one edit
      {u"bakre", {u"baker"}},
      {u"ebrry", {u"berry"}},
      {u"foxi", {u"fox"}},               // a three-letter stored string
      {u"fx", {}},                       // two letters: exact only
      {u"joe", {u"jo"}},                 // three letters reach a two-letter string
      {u"smith", {}},                    // the word itself is the exact match, not an edit
      {u"timtohy", {u"timothy"}},
      {u"tiomtyh", {u"timothy"}},        // two swaps: two edits for seven letters
      {u"cmpaley", {u"campley"}},
      {u"ane", {u"ann", u"anne"}},
      {u"smiht", {u"smith"}},
      {u"sxmtih", {u"smith"}},           // four letters on: two edits
      {u"mtih", {u"smith"}},
      {u"smt", {}},                      // three letters: one edit only
      {u"elizabeht", {}},                // longer words belong to the approximate index
  };
  for (const Row& row : rows) {
    V found = Found(m, stored, row.word);
    std::sort(found.begin(), found.end());
    V expected = row.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << std::string(row.word.begin(), row.word.end());
  }
}

// Every added string within the allowed edits is found, and nothing else,
// over random strings of a small alphabet, where near neighbours abound.
TEST(ShortWordMatcherTest, FindsExactlyTheStringsWithinTheAllowedEdits) {
  std::mt19937 rng(13);
  auto random = [&](size_t len) {
    std::u16string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char16_t>(u'a' + rng() % 4));
    return s;
  };
  std::vector<std::u16string> stored;
  for (int i = 0; i < 3000; ++i) stored.push_back(random(1 + rng() % 12));
  const ShortWordMatcher m = Build(stored);
  for (int q = 0; q < 300; ++q) {
    const std::u16string word = random(1 + rng() % 9);
    const uint32_t k = ShortWordMatcher::EditsAllowed(word.size());
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < stored.size(); ++i) {
      const uint32_t d = ReferenceDistance(word, stored[i]);
      if (d > 0 && d <= k && stored[i].size() <= ShortWordMatcher::kMaxStoredLen)
        expected.push_back(static_cast<uint32_t>(i));
    }
    std::vector<ShortWordMatcher::Match> out;
    m.Search(word, out);
    std::vector<uint32_t> ids;
    for (const auto& match : out) ids.push_back(match.id);
    EXPECT_EQ(ids, expected) << std::string(word.begin(), word.end());
  }
}

TEST(ShortWordMatcherTest, ScoresOnTheLevenshteinScale) {
  // Without a swap the score is the Levenshtein similarity itself.
  EXPECT_DOUBLE_EQ(ShortWordMatcher::Similarity(1, 5, 5),
                   Levenshtein::ComputeStrOvrlp(u"smith", 5, u"smyth", 5));
  EXPECT_DOUBLE_EQ(ShortWordMatcher::Similarity(1, 4, 3),
                   Levenshtein::ComputeStrOvrlp(u"foxi", 4, u"fox", 3));
  // A swap costs what one substitution would.
  EXPECT_DOUBLE_EQ(ShortWordMatcher::Similarity(1, 5, 5), 0.9);
}

TEST(ShortWordMatcherTest, EmptyMatcherAndUnkeptStrings) {
  ShortWordMatcher empty;
  empty.Finish();
  std::vector<ShortWordMatcher::Match> out{{1, 1, 1}};
  empty.Search(u"smith", out);
  EXPECT_TRUE(out.empty());

  const ShortWordMatcher m = Build({u"", u"abcdefghijk"});  // empty and 11 letters: not kept
  EXPECT_EQ(m.size(), 0u);
}

}  // namespace
}  // namespace Pelk::Sorv2
