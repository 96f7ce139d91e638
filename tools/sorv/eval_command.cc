// `sorv eval`: recall at 1 and at 10 of a match output under a ground-truth
// rule, and the matching speed recorded beside it.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/ground_truth.h"

namespace sorv {

void RunEval(const EvalOptions& options) {
  CsvReader csv(options.matches_path, ',');
  const size_t query_col = csv.ColumnIndex("query_key");
  const size_t rank_col = csv.ColumnIndex("rank");
  const size_t record_col = csv.ColumnIndex("record_key");

  struct Outcome {
    bool at1 = false;
    bool at10 = false;
  };
  std::unordered_map<std::string, Outcome> outcomes;
  std::vector<std::string> fields;
  bool have_rule = !options.rule.empty();
  TruthRule rule = have_rule ? ParseTruthRule(options.rule) : TruthRule::kGenerated;
  while (csv.Next(fields)) {
    const std::string& query = fields[query_col];
    if (!have_rule) {
      rule = query.rfind("rec-", 0) == 0 ? TruthRule::kFebrl : TruthRule::kGenerated;
      have_rule = true;
    }
    Outcome& outcome = outcomes[query];
    unsigned long rank;
    try {
      rank = std::stoul(fields[rank_col]);
    } catch (const std::exception&) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": rank is not a number");
    }
    if (rank == 0 || EntityOf(rule, query) != EntityOf(rule, fields[record_col])) continue;
    if (rank == 1) outcome.at1 = true;
    if (rank <= 10) outcome.at10 = true;
  }
  if (outcomes.empty()) throw CliError(csv.path() + " holds no queries");

  uint64_t at1 = 0, at10 = 0;
  for (const auto& [query, outcome] : outcomes) {
    at1 += outcome.at1;
    at10 += outcome.at10;
  }
  const double n = static_cast<double>(outcomes.size());
  std::printf("queries: %zu\nrecall@1: %.4f\nrecall@10: %.4f\n", outcomes.size(), at1 / n,
              at10 / n);
  std::ifstream stats_file(MatchStatsPath(options.matches_path));
  if (stats_file) {
    const auto stats = nlohmann::json::parse(stats_file, nullptr, false);
    if (!stats.is_discarded() && stats.contains("seconds") && stats["seconds"].get<double>() > 0)
      std::printf("queries/s: %.1f\n",
                  stats["queries"].get<double>() / stats["seconds"].get<double>());
  }
}

}  // namespace sorv
