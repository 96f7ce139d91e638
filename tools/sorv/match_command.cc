// `sorv match`: every row of a query CSV becomes a query; one output row
// per result (query key, rank, score, record key, milliseconds the query
// took). A query without results gets one row of rank 0, so that the output
// names every query.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/file_errors.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/query_runner.h"
#include "tools/sorv/csv_field.h"

namespace sorv {

// The suffix goes after the whole path, extension included: "out.csv" gives "out.csv.stats.json".
// RunMatch uses this name both for the check against its inputs and for writing, so the two cannot
// differ.
std::string MatchStatsPath(const std::string& matches_path) { return matches_path + ".stats.json"; }

namespace {

// Which columns of the query file are searched, and in which fields: a
// column named like a searched column of the project searches that field,
// the free-text column searches every field. The key column is not
// searched; a column the project does not know is an error naming it.
std::vector<std::pair<uint16_t, size_t>> QueryColumns(const Project& project, const CsvReader& csv,
                                                      size_t key_column,
                                                      const std::string& free_text, bool quiet) {
  const auto& layout = project.layout();
  // Without free text this is one past the last column, an index the loop over the header never
  // reaches, so no column is taken as free text.
  const size_t free_column = free_text.empty() ? csv.header().size() : csv.ColumnIndex(free_text);
  std::vector<std::pair<uint16_t, size_t>> columns;
  std::string unknown, unsearched, searched;
  for (size_t i = 0; i < layout.search_columns.size(); ++i)
    searched += (searched.empty() ? "" : ", ") + layout.columns[layout.search_columns[i]];
  // Example: the project has columns id, name, city and note and searches name and city. A query
  // header id, city, note with key id gives the single pair (2, 1): field 2 is city, found in
  // column 1. The key is skipped and note is put in the unsearched list.
  for (size_t c = 0; c < csv.header().size(); ++c) {
    if (c == key_column) continue;
    const std::string& name = csv.header()[c];
    if (c == free_column) {
      // Field 0 matches any field. This test comes before the lookup by name, so a free-text
      // column that shares its name with a searched column still searches every field.
      columns.emplace_back(0, c);
      continue;
    }
    bool found = false;
    for (size_t i = 0; i < layout.search_columns.size() && !found; ++i)
      if (layout.columns[layout.search_columns[i]] == name) {
        // Field IDs count from 1 in the order of search_columns, as in Project::FieldId, because 0
        // is taken by free text.
        columns.emplace_back(static_cast<uint16_t>(i + 1), c);
        found = true;
      }
    if (found) continue;
    std::string& list =
        std::find(layout.columns.begin(), layout.columns.end(), name) != layout.columns.end()
            ? unsearched
            : unknown;
    list += (list.empty() ? "\"" : ", \"") + name + "\"";
  }
  // Unknown names are reported before the check for no columns at all, so a file whose only other
  // column is misspelt gets an error with that name in it.
  if (!unknown.empty())
    throw CliError(csv.path() + ": the project has no column " + unknown +
                   "; it searches " + searched +
                   " (name a column of free text with --free-text)" + csv.DelimiterHint());
  if (columns.empty())
    throw CliError(csv.path() + ": no column to search; the project searches " + searched +
                   " (name a column of free text with --free-text)" + csv.DelimiterHint());
  if (!unsearched.empty() && !quiet)
    std::fprintf(stderr, "sorv: not searched, as the project does not search them: %s\n",
                 unsearched.c_str());
  return columns;
}

}  // namespace

void RunMatch(const MatchOptions& options) {
  Project project(options.project_path);
  // Both outputs are checked against all three inputs before either one is created.
  for (const std::string& output : {options.out_path, MatchStatsPath(options.out_path)}) {
    RefuseOutputOverInput(output, options.project_path, "project");
    RefuseOutputOverInput(output, project.rows_path(), "row file of the project");
    RefuseOutputOverInput(output, options.queries_path, "query file");
  }
  CsvReader csv(options.queries_path, options.delimiter);
  const auto& layout = project.layout();
  const size_t key_column =
      csv.ColumnIndex(options.key_column.empty() ? project.key_name() : options.key_column);
  // Without --free-text, a column "text" that the project does not have
  // holds free text (as `sorv gen --profile free-text` writes it).
  std::string free_text = options.free_text;
  const auto& header = csv.header();
  if (free_text.empty() && std::find(header.begin(), header.end(), "text") != header.end() &&
      std::find(layout.columns.begin(), layout.columns.end(), "text") == layout.columns.end())
    free_text = "text";
  // QueryColumns skips the key column before it looks for free text, so this choice would
  // otherwise drop the free text from the search without a word.
  if (!free_text.empty() && csv.ColumnIndex(free_text) == key_column)
    throw CliError("--free-text names the key column " + free_text);
  // Resolved before the output is created, so a wrong header ends the run with nothing written.
  const auto term_columns = QueryColumns(project, csv, key_column, free_text, options.quiet);

  // Declared before the stream, so that when an exception unwinds, the stream is closed before the
  // destructor of temp runs.
  TemporaryOutput temp(options.out_path);
  std::ofstream out(temp.path(), std::ios::binary | std::ios::trunc);
  if (!out) throw CliError("cannot write " + temp.path() + ": the folder may be read-only");
  out << "query_key,rank,score,record_key,query_ms\n";

  QueryRunner runner(project, options.tuning, options.column_groups);
  Progress progress("match", "queries", options.quiet);
  std::vector<std::string> fields;
  std::vector<QueryTerm> terms;
  std::string line;
  char ms[32];
  uint64_t queries = 0;
  const auto start = std::chrono::steady_clock::now();
  while (csv.Next(fields)) {
    terms.clear();
    for (const auto& [field_id, column] : term_columns) terms.push_back(QueryTerm{field_id, fields[column]});
    // Only the search is timed here: reading the CSV, fetching record keys and writing are left
    // out. The total in `seconds` includes them, so it exceeds the sum of the query_ms column.
    const auto query_start = std::chrono::steady_clock::now();
    const std::vector<Hit> hits = runner.Run(terms);
    // The text carries its leading comma and the line end, so the same string closes a row of
    // either kind below.
    std::snprintf(ms, sizeof ms, ",%.3f\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            query_start)
                      .count());
    line.clear();
    // The score and record key stay empty but keep their places: key A7 at 1.25 ms gives
    // "A7,0,,,1.250", five fields like the header.
    if (hits.empty()) {
      AppendCsvField(line, fields[key_column], ',');
      line += ",0,,";
      line += ms;
    }
    for (const Hit& hit : hits) {
      const auto row = project.rows().Row(hit.record_id);
      AppendCsvField(line, fields[key_column], ',');
      line += "," + std::to_string(hit.rank) + "," + std::to_string(hit.score) + ",";
      AppendCsvField(line, row[layout.key_column], ',');
      line += ms;
    }
    out << line;
    // Checked after each query so that a full disk stops a long run early. The stream buffers, so
    // a failure may show only at the close below.
    if (!out) throw CliError("cannot write " + temp.path() + ": the disk may be full");
    progress.Update(++queries, csv.fraction_read());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Finish();
  // Closing flushes what is still buffered. The check has to follow it and come before Publish, or
  // a truncated file could be published.
  out.close();
  if (!out) throw CliError("cannot write " + temp.path() + ": the disk may be full");
  temp.Publish();

  // Written only once the matches are published, so a failure from here on leaves the matches file
  // in place without new stats.
  TemporaryOutput stats_temp(MatchStatsPath(options.out_path));
  std::ofstream stats(stats_temp.path(), std::ios::trunc);
  stats << nlohmann::json{{"queries", queries}, {"seconds", seconds}}.dump() << "\n";
  stats.close();
  // This one check also covers a failed open: the stream keeps its error state through the write
  // and the close.
  if (!stats) throw CliError("cannot write " + stats_temp.path() + ": the disk may be full");
  stats_temp.Publish();
  if (!options.quiet)
    std::fprintf(stderr, "%llu queries in %.2f s (%.0f queries/s)\n",
                 static_cast<unsigned long long>(queries), seconds,
                 seconds > 0 ? queries / seconds : 0.0);
}

}  // namespace sorv
