// `sorv match`: every row of a query CSV becomes a query; one output row
// per result (query key, rank, score, record key). A query without results
// gets one row of rank 0, so that the output names every query.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/query_runner.h"
#include "tools/sorv/csv_field.h"

namespace sorv {

std::string MatchStatsPath(const std::string& matches_path) { return matches_path + ".stats.json"; }

void RunMatch(const MatchOptions& options) {
  Project project(options.project_path);
  CsvReader csv(options.queries_path, options.delimiter);
  const auto& layout = project.layout();
  const size_t key_column =
      csv.ColumnIndex(options.key_column.empty() ? project.key_name() : options.key_column);
  // The query file names its columns like the project's source, or holds
  // free text in a column "text" whose words may match any field.
  std::vector<std::pair<uint16_t, size_t>> term_columns;
  const auto& header = csv.header();
  const bool free_text = std::find(header.begin(), header.end(), "text") != header.end() &&
                         std::find(layout.columns.begin(), layout.columns.end(), "text") == layout.columns.end();
  if (free_text) term_columns.emplace_back(uint16_t{0}, csv.ColumnIndex("text"));
  for (size_t i = 0; i < layout.search_columns.size() && !free_text; ++i)
    term_columns.emplace_back(static_cast<uint16_t>(i + 1),
                              csv.ColumnIndex(layout.columns[layout.search_columns[i]]));

  const std::string temp = options.out_path + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) throw CliError("cannot write " + temp);
  out << "query_key,rank,score,record_key\n";

  QueryRunner runner(project, options.tuning);
  Progress progress("match", "MB", csv.file_size() >> 20, options.quiet);
  std::vector<std::string> fields;
  std::vector<QueryTerm> terms;
  std::string line;
  uint64_t queries = 0;
  const auto start = std::chrono::steady_clock::now();
  while (csv.Next(fields)) {
    terms.clear();
    for (const auto& [field_id, column] : term_columns) terms.push_back(QueryTerm{field_id, fields[column]});
    const std::vector<Hit> hits = runner.Run(terms);
    line.clear();
    if (hits.empty()) {
      AppendCsvField(line, fields[key_column], ',');
      line += ",0,,\n";
    }
    for (const Hit& hit : hits) {
      const auto row = project.rows().Row(hit.record_id);
      AppendCsvField(line, fields[key_column], ',');
      line += "," + std::to_string(hit.rank) + "," + std::to_string(hit.score) + ",";
      AppendCsvField(line, row[layout.key_column], ',');
      line.push_back('\n');
    }
    out << line;
    if ((++queries & 63) == 0) progress.Update(csv.bytes_read() >> 20);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Finish();
  out.close();
  if (!out) throw CliError("cannot write " + temp);
  if (std::rename(temp.c_str(), options.out_path.c_str()) != 0)
    throw CliError("cannot replace " + options.out_path);

  std::ofstream stats(MatchStatsPath(options.out_path), std::ios::trunc);
  stats << nlohmann::json{{"queries", queries}, {"seconds", seconds}}.dump() << "\n";
  if (!options.quiet)
    std::fprintf(stderr, "%llu queries in %.2f s (%.0f queries/s)\n",
                 static_cast<unsigned long long>(queries), seconds,
                 seconds > 0 ? queries / seconds : 0.0);
}

}  // namespace sorv
