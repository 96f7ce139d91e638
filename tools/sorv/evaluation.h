// What `sorv eval` learns from a match output: for every query, where its
// original ranks among the results, how its top result scores and whether
// that top result is the original, and how long the search took. Shared by
// the printed summary and the HTML report.
#ifndef SORV_TOOLS_EVALUATION_H_
#define SORV_TOOLS_EVALUATION_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/sorv/ground_truth.h"

namespace sorv {

struct QueryOutcome {
  std::string key;
  uint32_t true_rank = 0;   // best rank of a result that is the query's original; 0: none
  bool has_results = false;
  float top_score = 0;      // score of the rank-1 result, when there are results
  bool top_true = false;    // the rank-1 result is the original
  std::string top_record;   // key of the rank-1 result
  double ms = -1;           // milliseconds the search took; negative when not recorded
};

struct Evaluation {
  std::string matches_path;
  TruthRule rule = TruthRule::kGenerated;
  std::vector<QueryOutcome> queries;  // in the order of the match output
  double queries_per_second = -1;     // negative when unknown
  bool search_time_only = false;      // queries_per_second counts the searches alone

  // Share of the queries whose original is among the first `k` results.
  double RecallAt(uint32_t k) const;
};

// Gathers the rows of a match output, one at a time, into an Evaluation by
// the ground-truth rules: the reader of match files below and the Python
// package's evaluate() both feed it, so both judge alike. Raises CliError
// without a location (the caller knows where the row came from).
class EvaluationBuilder {
 public:
  // `rule` empty: the rule that the first query key follows.
  explicit EvaluationBuilder(const std::string& rule);

  // One output row. `rank` 0: the query had no results. `score` counts only
  // at rank 1; `ms` is the query's search time, negative when not recorded.
  // Raises CliError for a key that does not follow the rule.
  void Add(const std::string& query, uint32_t rank, float score, const std::string& record,
           double ms);

  // The evaluation of the rows added; its queries_per_second comes from
  // the recorded search times when there are any.
  Evaluation Finish();

 private:
  [[noreturn]] void Refuse(const std::string& key) const;

  Evaluation eval_;
  bool have_rule_;
  std::unordered_map<std::string, size_t> index_;  // query key -> eval_.queries
  double total_ms_ = 0;
};

// Reads a match output (query_key, rank, score, record_key and, when
// present, query_ms). `rule` empty: the rule that the first query key
// follows. Raises CliError for a key that follows no rule, a malformed row
// or a file without queries.
Evaluation EvaluateMatches(const std::string& matches_path, const std::string& rule);

}  // namespace sorv

#endif  // SORV_TOOLS_EVALUATION_H_
