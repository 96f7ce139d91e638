#include <gtest/gtest.h>

#include "tools/sorv/ground_truth.h"
#include "tools/sorv/sample_generator.h"
#include "tools/sorv/csv_field.h"

namespace sorv {
namespace {

TEST(SampleGenerator, IsDeterministicBySeedAndKeysFollowTheRule) {
  const SampleGenerator a(7), b(7), c(8);
  EXPECT_EQ(a.Original(12345), b.Original(12345));
  EXPECT_NE(a.Original(12345), c.Original(12345));
  EXPECT_EQ(a.Query(99, 1000), b.Query(99, 1000));
  for (uint64_t q = 0; q < 200; ++q) {
    const auto query = a.Query(q, 1000);
    ASSERT_EQ(query.size(), SampleGenerator::Columns().size());
    const std::string_view entity = EntityOf(TruthRule::kGenerated, query[0]);
    const uint64_t original = std::stoull(std::string(entity.substr(1)));
    ASSERT_LT(original, 1000u);
    const auto source = a.Original(original);
    EXPECT_EQ(source[0], entity);
    EXPECT_NE(query, source) << "a query must be damaged";
  }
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
  for (const auto& c : cases)
    EXPECT_EQ(EntityOf(c.rule, c.query) == EntityOf(c.rule, c.record), c.match) << c.query;
}

TEST(CsvField, QuotedOnlyWhenNeeded) {
  std::string line;
  AppendCsvField(line, "plain", ',');
  line += '|';
  AppendCsvField(line, "a,b", ',');
  line += '|';
  AppendCsvField(line, "say \"hi\"", ',');
  EXPECT_EQ(line, "plain|\"a,b\"|\"say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace sorv
