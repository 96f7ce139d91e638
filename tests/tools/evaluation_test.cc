/*
 * Checks the evaluation of a match output file and the HTML report made from it. EvaluateMatches
 * groups the rows by query, tells from the keys whether a result is the true record, and returns
 * an Evaluation with recall, scores and speed, which HtmlReport turns into a page. A ground-truth
 * rule can be named, or left empty to be found from the keys. The speed depends on a second file,
 * whose name MatchStatsPath derives from that of the matches.
 */
#include "tools/sorv/evaluation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/html_report.h"

namespace sorv {
namespace {

// Five queries: a right top result, the original at rank 2 under a wrong
// top result, no result, a wrong top result without the original, and a
// right one.
constexpr const char* kMatches =
    "query_key,rank,score,record_key,query_ms\n"
    "g1-q0,1,0.95,g1,2.5\n"
    "g1-q0,2,0.40,g7,2.5\n"
    "g2-q0,1,0.55,g9,1.0\n"
    "g2-q0,2,0.50,g2,1.0\n"
    "g3-q0,0,,,0.5\n"
    "g4-q0,1,0.35,g8,7.25\n"
    "g5-q1,1,0.85,g5,0.75\n";

class EvaluationTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("evaluation_test_" + std::to_string(::getpid()) + ".csv"))
                .string();
  }
  // The statistics file must go too: the next test in this process uses the same path and would
  // otherwise take its speed from it. Removing a file that does not exist is no error.
  void TearDown() override {
    std::filesystem::remove(path_);
    std::filesystem::remove(MatchStatsPath(path_));
  }
  const std::string& Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  // An empty result means that the text was accepted.
  std::string ErrorOf(const std::string& text, const std::string& rule) {
    try {
      EvaluateMatches(Write(text), rule);
    } catch (const CliError& e) {
      return e.what();
    }
    return "";
  }

  std::string path_;
};

TEST_F(EvaluationTest, RecallScoresAndSearchTimes) {
  const Evaluation eval = EvaluateMatches(Write(kMatches), "");
  EXPECT_EQ(eval.rule, TruthRule::kGenerated);
  ASSERT_EQ(eval.queries.size(), 5u);
  // Queries without a result count as well: g1 and g5 are right at rank 1, 2 of 5, and g2 joins at
  // rank 2, 3 of 5. Looking deeper than the results go changes nothing.
  EXPECT_DOUBLE_EQ(eval.RecallAt(1), 0.4);
  EXPECT_DOUBLE_EQ(eval.RecallAt(2), 0.6);
  EXPECT_DOUBLE_EQ(eval.RecallAt(10), 0.6);
  const QueryOutcome& second = eval.queries[1];
  EXPECT_EQ(second.key, "g2-q0");
  EXPECT_EQ(second.true_rank, 2u);
  EXPECT_FALSE(second.top_true);
  EXPECT_FLOAT_EQ(second.top_score, 0.55f);
  EXPECT_EQ(second.top_record, "g9");
  EXPECT_FALSE(eval.queries[2].has_results);
  // Without the statistics file the speed comes from the searches alone.
  EXPECT_TRUE(eval.search_time_only);
  // Each query's time counts once, though it is repeated on all its rows: 2.5 + 1.0 + 0.5 + 7.25 +
  // 0.75 = 12 ms.
  EXPECT_DOUBLE_EQ(eval.queries_per_second, 5 / 0.012);

  // With the file in place its total time replaces the sum of the searches: 5 queries in 0.5 s
  // make 10 per second.
  std::ofstream(MatchStatsPath(path_)) << "{\"queries\": 5, \"seconds\": 0.5}\n";
  const Evaluation timed = EvaluateMatches(path_, "gen");
  EXPECT_FALSE(timed.search_time_only);
  EXPECT_DOUBLE_EQ(timed.queries_per_second, 10);
}

TEST_F(EvaluationTest, OutputWithoutSearchTimesHasNoSpeed) {
  const Evaluation eval =
      EvaluateMatches(Write("query_key,rank,score,record_key\nrec-1-dup-0,1,0.9,rec-1-org\n"), "");
  // The keys alone select this rule: the query and its record share the part rec-1 and differ in
  // the ending.
  EXPECT_EQ(eval.rule, TruthRule::kFebrl);
  EXPECT_DOUBLE_EQ(eval.RecallAt(1), 1.0);
  // A negative speed stands for unknown, and the report then says so in words.
  EXPECT_LT(eval.queries_per_second, 0);
  EXPECT_NE(HtmlReport(eval).find("holds no search times"), std::string::npos);
}

TEST_F(EvaluationTest, KeysThatFollowNoRuleAreRefused) {
  struct Case {
    const char* text;
    const char* rule;
    const char* message;
  } cases[] = {
      {"query_key,rank,score,record_key\nrec-1-dup-0,1,0.9,rec-1-org\n", "gen",
       ":2: the key \"rec-1-dup-0\" does not follow the gen rule"},
      {"query_key,rank,score,record_key\nperson7,1,0.9,person7\n", "",
       ":2: the key \"person7\" follows no ground-truth rule"},
      {"query_key,rank,score,record_key\ng1-q0,1,0.9,g1\ng2-q0,1,0.9,row5\n", "",
       ":3: the key \"row5\" does not follow the gen rule"},
      {"query_key,rank,score,record_key\ng1-q0,first,0.9,g1\n", "", ":2: rank is not a number"},
      {"query_key,rank,score,record_key\n", "", "holds no queries"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf(c.text, c.rule);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST_F(EvaluationTest, ReportShowsEveryChartAndEscapesKeys) {
  const std::string html =
      HtmlReport(EvaluateMatches(Write(std::string(kMatches) + "g6-q0,1,0.2,g6,0.1\n"), ""));
  // The added query g6 is right at rank 1, which makes 4 of 6 at rank 2.
  EXPECT_NE(html.find("recall at 2: 0.6667"), std::string::npos);
  // The score bars are 0.05 wide and a score on a boundary belongs to the bar that starts there:
  // 0.55 counts in 0.55 to 0.60.
  EXPECT_NE(html.find("1 wrong top results scoring 0.55 to 0.60"), std::string::npos);
  EXPECT_NE(html.find("1 right top results scoring 0.95 to 1.00"), std::string::npos);
  // The slowest query comes first.
  EXPECT_LT(html.find("<td>g4-q0</td><td>7.25</td>"), html.find("<td>g1-q0</td><td>2.50</td>"));
  // Nothing is fetched: no script, no link, no external source.
  for (const char* outside : {"<script", "<link", "src=", "http"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  // Filled by hand, because EvaluateMatches would refuse a key like this one before it reached the
  // report.
  Evaluation odd;
  odd.matches_path = "a<b>&\"c\".csv";
  odd.queries.emplace_back().key = "<g1>";
  const std::string escaped = HtmlReport(odd);
  EXPECT_EQ(escaped.find("<g1>"), std::string::npos);
  EXPECT_NE(escaped.find("a&lt;b&gt;&amp;&quot;c&quot;.csv"), std::string::npos);
}

}  // namespace
}  // namespace sorv
