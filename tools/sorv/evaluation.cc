/*
 * Judges a match output by ground truth. EvaluateMatches passes the file's rows one by one to
 * EvaluationBuilder, which gathers them per query key and keeps the best rank at which a result
 * belongs to the same entity as the query. Finish hands over the outcomes, from which RecallAt
 * computes shares. The speed comes from the statistics file beside the output when that is usable,
 * and otherwise from the search times in the rows.
 */
#include "tools/sorv/evaluation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"

namespace sorv {
namespace {

// The number in a field of the match output; raises CliError naming the
// line when it is not one.
double NumberField(const CsvReader& csv, const std::string& text, const char* what) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    // stod accepts a number followed by other text: for "12x" it uses 2 of 3 characters, which
    // falls through to the error below, as do the exceptions for text that is no number or is out
    // of range.
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + what +
                 " is not a number");
}

// Queries per second from the statistics file that sorv match writes beside
// its output (whole run, reading and writing included); negative without it.
double RecordedQueriesPerSecond(const std::string& matches_path) {
  std::ifstream file(MatchStatsPath(matches_path));
  if (!file) return -1;
  // With exceptions turned off, text that is not JSON gives a discarded value, so a damaged
  // statistics file counts as a missing one.
  const auto stats = nlohmann::json::parse(file, nullptr, false);
  if (stats.is_discarded() || !stats.contains("seconds") || !stats.contains("queries") ||
      !stats["seconds"].is_number() || !stats["queries"].is_number())
    return -1;
  const double seconds = stats["seconds"].get<double>();
  return seconds > 0 ? stats["queries"].get<double>() / seconds : -1;
}

}  // namespace

double Evaluation::RecallAt(uint32_t k) const {
  if (queries.empty()) return 0;
  uint64_t found = 0;
  // Rank 0 means that no original was found and has to be excluded explicitly. For true ranks 1, 4
  // and 0, recall at 1 is 1/3 and recall at 10 is 2/3.
  for (const auto& q : queries) found += q.true_rank != 0 && q.true_rank <= k;
  return static_cast<double>(found) / queries.size();
}

EvaluationBuilder::EvaluationBuilder(const std::string& rule) : have_rule_(!rule.empty()) {
  if (have_rule_) eval_.rule = ParseTruthRule(rule);
}

void EvaluationBuilder::Refuse(const std::string& key) const {
  throw CliError("the key \"" + key + "\" does not follow the " +
                 (eval_.rule == TruthRule::kFebrl ? "febrl" : "gen") + " rule (" +
                 (eval_.rule == TruthRule::kFebrl ? "rec-N-org, rec-N-dup-K" : "gN, gN-qK") + ")");
}

void EvaluationBuilder::Add(const std::string& query, uint32_t rank, float score,
                            const std::string& record, double ms) {
  if (!have_rule_) {
    eval_.rule = RuleOfKey(query);
    have_rule_ = true;
  }
  // The stored value is the position that a new query is about to take. A known key yields its
  // existing entry, so the rows of one query need not be adjacent.
  auto [it, added] = index_.emplace(query, eval_.queries.size());
  if (added) {
    if (!FollowsRule(eval_.rule, query)) {
      // The entry is taken out before the throw, as it would point past the end of eval_.queries.
      index_.erase(it);
      Refuse(query);
    }
    eval_.queries.emplace_back().key = query;
    // Only the first row of a query adds its time: ten rows that each carry 2 ms add 2 ms, not 20.
    if (ms >= 0) {
      eval_.queries.back().ms = ms;
      total_ms_ += ms;
    }
  }
  QueryOutcome& outcome = eval_.queries[it->second];
  // The query is already listed, so one without results still counts in the recall's denominator.
  // Its record key is not checked.
  if (rank == 0) return;
  if (!FollowsRule(eval_.rule, record)) Refuse(record);
  const bool same = EntityOf(eval_.rule, query) == EntityOf(eval_.rule, record);
  if (rank == 1) {
    outcome.has_results = true;
    outcome.top_score = score;
    outcome.top_true = same;
    outcome.top_record = record;
  }
  // The smallest matching rank is kept, whatever the order of the rows.
  if (same && (outcome.true_rank == 0 || rank < outcome.true_rank)) outcome.true_rank = rank;
}

Evaluation EvaluationBuilder::Finish() {
  if (total_ms_ > 0) {
    // Milliseconds become seconds here: 100 queries in 50 ms give 100 / 0.05 = 2000 per second.
    eval_.queries_per_second = eval_.queries.size() / (total_ms_ / 1000);
    eval_.search_time_only = true;
  }
  // The result is moved out, so the builder must not be used afterwards.
  return std::move(eval_);
}

Evaluation EvaluateMatches(const std::string& matches_path, const std::string& rule_name) {
  CsvReader csv(matches_path, ',');
  const size_t query_col = csv.ColumnIndex("query_key");
  const size_t rank_col = csv.ColumnIndex("rank");
  const size_t score_col = csv.ColumnIndex("score");
  const size_t record_col = csv.ColumnIndex("record_key");
  const auto& header = csv.header();
  // This column is optional, so it is not looked up with ColumnIndex, which would throw. When it
  // is absent the index equals header.size(), which is tested before use.
  const size_t ms_col = std::find(header.begin(), header.end(), "query_ms") - header.begin();

  EvaluationBuilder builder(rule_name);
  std::vector<std::string> fields;
  while (csv.Next(fields)) {
    const double rank = NumberField(csv, fields[rank_col], "rank");
    if (rank < 0 || rank != static_cast<uint32_t>(rank))
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": rank is not a whole number");
    // The score is parsed only at rank 1, the one place it is used, so a row without results may
    // leave it blank.
    const float score =
        rank == 1 ? static_cast<float>(NumberField(csv, fields[score_col], "score")) : 0.0f;
    const double ms = ms_col < header.size() && !fields[ms_col].empty()
                          ? NumberField(csv, fields[ms_col], "query_ms")
                          : -1;
    try {
      builder.Add(fields[query_col], static_cast<uint32_t>(rank), score, fields[record_col], ms);
    } catch (const CliError& e) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + e.what());
    }
  }
  Evaluation eval = builder.Finish();
  if (eval.queries.empty()) throw CliError(csv.path() + " holds no queries");
  eval.matches_path = matches_path;
  // The whole run, recorded beside the output, counts before the search
  // times alone.
  const double recorded = RecordedQueriesPerSecond(matches_path);
  if (recorded >= 0) {
    eval.queries_per_second = recorded;
    eval.search_time_only = false;
  }
  return eval;
}

}  // namespace sorv
