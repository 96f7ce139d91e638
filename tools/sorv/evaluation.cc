#include "tools/sorv/evaluation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <unordered_map>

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
  for (const auto& q : queries) found += q.true_rank != 0 && q.true_rank <= k;
  return static_cast<double>(found) / queries.size();
}

Evaluation EvaluateMatches(const std::string& matches_path, const std::string& rule_name) {
  CsvReader csv(matches_path, ',');
  const size_t query_col = csv.ColumnIndex("query_key");
  const size_t rank_col = csv.ColumnIndex("rank");
  const size_t score_col = csv.ColumnIndex("score");
  const size_t record_col = csv.ColumnIndex("record_key");
  const auto& header = csv.header();
  const size_t ms_col = std::find(header.begin(), header.end(), "query_ms") - header.begin();

  Evaluation eval;
  eval.matches_path = matches_path;
  bool have_rule = !rule_name.empty();
  if (have_rule) eval.rule = ParseTruthRule(rule_name);
  std::unordered_map<std::string, size_t> index;
  std::vector<std::string> fields;
  auto refuse = [&](const std::string& key) {
    throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": the key \"" + key +
                   "\" does not follow the " + (eval.rule == TruthRule::kFebrl ? "febrl" : "gen") +
                   " rule (" +
                   (eval.rule == TruthRule::kFebrl ? "rec-N-org, rec-N-dup-K" : "gN, gN-qK") + ")");
  };
  double total_ms = 0;
  while (csv.Next(fields)) {
    const std::string& query = fields[query_col];
    if (!have_rule) {
      try {
        eval.rule = RuleOfKey(query);
      } catch (const CliError& e) {
        throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + e.what());
      }
      have_rule = true;
    }
    auto [it, added] = index.emplace(query, eval.queries.size());
    if (added) {
      if (!FollowsRule(eval.rule, query)) refuse(query);
      eval.queries.emplace_back().key = query;
      if (ms_col < header.size() && !fields[ms_col].empty()) {
        eval.queries.back().ms = NumberField(csv, fields[ms_col], "query_ms");
        total_ms += eval.queries.back().ms;
      }
    }
    QueryOutcome& outcome = eval.queries[it->second];
    const double rank = NumberField(csv, fields[rank_col], "rank");
    if (rank < 0 || rank != static_cast<uint32_t>(rank))
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": rank is not a whole number");
    if (rank == 0) continue;
    const std::string& record = fields[record_col];
    if (!FollowsRule(eval.rule, record)) refuse(record);
    const bool same = EntityOf(eval.rule, query) == EntityOf(eval.rule, record);
    if (rank == 1) {
      outcome.has_results = true;
      outcome.top_score = static_cast<float>(NumberField(csv, fields[score_col], "score"));
      outcome.top_true = same;
      outcome.top_record = record;
    }
    if (same && (outcome.true_rank == 0 || rank < outcome.true_rank))
      outcome.true_rank = static_cast<uint32_t>(rank);
  }
  if (eval.queries.empty()) throw CliError(csv.path() + " holds no queries");
  eval.queries_per_second = RecordedQueriesPerSecond(matches_path);
  if (eval.queries_per_second < 0 && total_ms > 0) {
    eval.queries_per_second = eval.queries.size() / (total_ms / 1000);
    eval.search_time_only = true;
  }
  return eval;
}

}  // namespace sorv
