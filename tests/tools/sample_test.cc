/*
 * Checks the generator of sample records and damaged queries, the rules that tie a query key to
 * its record, the word filter and CSV quoting. The generator tests lean on the keys: a query key
 * holds the number of its source record, so a test can parse that number, generate the record
 * again and compare the columns. The tests share no state and read no files; fixed seeds and small
 * tables of cases make a failure repeatable.
 */
#include <gtest/gtest.h>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/ground_truth.h"
#include "tools/sorv/sample_generator.h"
#include "tools/sorv/csv_field.h"
#include "tools/sorv/word_limits.h"

namespace sorv {
namespace {

TEST(SampleGenerator, IsDeterministicBySeedAndKeysFollowTheRule) {
  const SampleGenerator a(7), b(7), c(8);
  EXPECT_EQ(a.Original(12345), b.Original(12345));
  EXPECT_NE(a.Original(12345), c.Original(12345));
  EXPECT_EQ(a.Query(99, 1000), b.Query(99, 1000));
  // The same record whichever compiler built the tool, as the README shows.
  const std::vector<std::string> g2 = {"g2",        "edward", "kencott", "355",     "redton street",
                                       "brookdale", "6988",   "vic",     "20010511"};
  EXPECT_EQ(a.Original(2), g2);
  for (uint64_t q = 0; q < 200; ++q) {
    const auto query = a.Query(q, 1000);
    ASSERT_EQ(query.size(), SampleGenerator::Columns().size());
    const std::string_view entity = EntityOf(TruthRule::kGenerated, query[0]);
    // The entity is a letter and a number, so "g42" without its first character gives 42.
    // std::stoull takes a std::string, hence the copy out of the view.
    const uint64_t original = std::stoull(std::string(entity.substr(1)));
    // The second argument of Query bounds the record numbers: with 1000 they run from 0 to 999.
    ASSERT_LT(original, 1000u);
    const auto source = a.Original(original);
    EXPECT_EQ(source[0], entity);
    EXPECT_NE(query, source) << "a query must be damaged";
  }
}

// Columns: rec_id, given_name, surname, street_number, address_1, suburb,
// postcode, state, date_of_birth.
TEST(SampleGenerator, QueryProfiles) {
  const SampleGenerator gen(3);
  EXPECT_THROW(ParseQueryProfile("short"), CliError);
  for (uint64_t q = 0; q < 200; ++q) {
    const auto place = gen.Query(q, 1000, ParseQueryProfile("name-place"));
    // std::stoull stops at the first character that is no digit, so the key "g42-q7" gives "42-q7"
    // and then 42 without a call to EntityOf.
    const auto source = gen.Original(std::stoull(place[0].substr(1)));
    for (size_t c : {3, 4, 6, 7, 8}) EXPECT_TRUE(place[c].empty());
    // This profile keeps only the names and the suburb, so the damage has to show in one of these
    // three columns.
    EXPECT_TRUE(place[1] != source[1] || place[2] != source[2] || place[5] != source[5]);

    const auto swapped = gen.Query(q, 1000, ParseQueryProfile("swapped"));
    const auto original = gen.Original(std::stoull(swapped[0].substr(1)));
    // Exact equality: the two names change places and are not misspelt as well.
    EXPECT_EQ(swapped[1], original[2]);
    EXPECT_EQ(swapped[2], original[1]);
    for (size_t c : {3, 6, 8}) EXPECT_TRUE(swapped[c].empty());
    EXPECT_EQ(swapped[4], original[4]);

    const auto heavy = gen.Query(q, 1000, ParseQueryProfile("heavy"));
    EXPECT_NE(heavy, gen.Original(std::stoull(heavy[0].substr(1))));

    const auto text = gen.Query(q, 1000, ParseQueryProfile("free-text"));
    // Stops the test here on a wrong size, because the next check indexes text[1].
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[1].find(' '), std::string::npos);
  }
  EXPECT_EQ(SampleGenerator::QueryColumns(QueryProfile::kFreeText),
            (std::vector<std::string>{"rec_id", "text"}));
}

TEST(GroundTruth, Rules) {
  struct Case {
    TruthRule rule;
    const char* query;
    const char* record;
    bool match;
  } cases[] = {
      {TruthRule::kFebrl, "rec-12-dup-0", "rec-12-org", true},
      {TruthRule::kFebrl, "rec-12-dup-3", "rec-1-org", false},
      {TruthRule::kFebrl, "rec-120-dup-0", "rec-12-org", false},
      {TruthRule::kGenerated, "g42-q7", "g42", true},
      {TruthRule::kGenerated, "g42-q7", "g4", false},
      {TruthRule::kGenerated, "g421-q7", "g42", false},
  };
  // Query and record belong together when both keys reduce to the same entity. The numbers must
  // agree as a whole: "rec-120-dup-0" shares a prefix with "rec-12-org" but does not match it.
  for (const auto& c : cases)
    EXPECT_EQ(EntityOf(c.rule, c.query) == EntityOf(c.rule, c.record), c.match) << c.query;
}

TEST(GroundTruth, KeysFollowARuleOrAreRefused) {
  struct Case {
    const char* key;
    bool febrl, gen;
  } cases[] = {
      {"rec-12-org", true, false},  {"rec-12-dup-0", true, false}, {"g42", false, true},
      {"g42-q7", false, true},      {"rec-12", false, false},      {"rec-x-org", false, false},
      {"rec-1-dup-", false, false}, {"g42-q", false, false},       {"g", false, false},
      {"42", false, false},         {"rec-1-org-2", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FollowsRule(TruthRule::kFebrl, c.key), c.febrl) << c.key;
    EXPECT_EQ(FollowsRule(TruthRule::kGenerated, c.key), c.gen) << c.key;
    // No key in the table follows both rules, so the one flag that is set names the rule RuleOfKey
    // must return. With neither set it must throw rather than pick a default.
    if (c.febrl || c.gen)
      EXPECT_EQ(RuleOfKey(c.key), c.febrl ? TruthRule::kFebrl : TruthRule::kGenerated);
    else
      EXPECT_THROW(RuleOfKey(c.key), CliError) << c.key;
  }
}

TEST(WordLimits, WordsTheLibraryLeavesOutAreRecognised) {
  struct Case {
    std::u16string word;
    bool ignored;
  } cases[] = {
      {std::u16string(kLongestStoredWord, u'a'), false},
      {std::u16string(kLongestStoredWord + 1, u'a'), true},
      {u"\u0001\u0001\u0001\u0001", true},  // one symbol repeated
      {u"\u0001\u0001", false},            // too short to be classified as repeated
      {u"----", false},                    // punctuation is text
      {u"smith", false},
  };
  // Repetition alone does not decide: the longest run of "a" and "----" are kept, while four
  // U+0001 are ignored. A std::u16string cannot be streamed to a narrow stream, so a failure
  // reports the length.
  for (const auto& c : cases) EXPECT_EQ(IsIgnoredWord(c.word), c.ignored) << c.word.size();
}

TEST(CsvField, QuotedOnlyWhenNeeded) {
  std::string line;
  AppendCsvField(line, "plain", ',');
  // AppendCsvField adds to the end of the line and writes no separator itself; the bars show where
  // each field ends.
  line += '|';
  AppendCsvField(line, "a,b", ',');
  line += '|';
  AppendCsvField(line, "say \"hi\"", ',');
  // Inner quotes are doubled and an outer pair is added, so say "hi" ends in three quotes: two for
  // the inner one and one that closes the field.
  EXPECT_EQ(line, "plain|\"a,b\"|\"say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace sorv
