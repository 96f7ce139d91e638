// `sorv search`: one query from the command line, printed as a table or as
// JSON.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "tools/sorv/commands.h"
#include "tools/sorv/query_runner.h"
#include "tools/sorv/csv_field.h"

namespace sorv {

// Turns the terms into a query, runs it and fetches the row of each hit by its record ID, in the
// order the runner returned them. No hits give an empty array in JSON and a plain notice in the
// table form.
void RunSearch(const SearchOptions& options) {
  Project project(options.project_path);
  // "column=words" searches that column; anything else any column.
  std::vector<QueryTerm> terms;
  for (const auto& t : options.terms) {
    const size_t eq = t.find('=');
    // The first '=' splits, so "surname=a=b" searches surname for "a=b". A term that starts with
    // '=' names no column and is searched whole. Field 0 stands for any column.
    if (eq != std::string::npos && eq > 0)
      terms.push_back(QueryTerm{project.FieldId(t.substr(0, eq)), t.substr(eq + 1)});
    else
      terms.push_back(QueryTerm{0, t});
  }
  QueryRunner runner(project, options.tuning, options.column_groups);
  const std::vector<Hit> hits = runner.Run(terms);
  const auto& columns = project.layout().columns;
  const size_t key = project.layout().key_column;

  if (options.json) {
    nlohmann::json out = nlohmann::json::array();
    for (const Hit& hit : hits) {
      const auto row = project.rows().Row(hit.record_id);
      nlohmann::json fields = nlohmann::json::object();
      // A stored row may have fewer cells than there are columns; the missing ones are left out,
      // and a missing key becomes an empty string below.
      for (size_t i = 0; i < row.size() && i < columns.size(); ++i) fields[columns[i]] = row[i];
      out.push_back({{"rank", hit.rank},
                     {"score", hit.score},
                     {"record_id", hit.record_id},
                     {"key", row.size() > key ? row[key] : ""},
                     {"row", fields}});
    }
    std::cout << out.dump(2) << "\n";
    return;
  }
  if (hits.empty()) {
    std::cout << "no records found\n";
    return;
  }
  std::printf("%-5s %-8s %-20s %s\n", "rank", "score", project.key_name().c_str(), "row");
  for (const Hit& hit : hits) {
    const auto row = project.rows().Row(hit.record_id);
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += ", ";
      AppendCsvField(line, row[i], ',');
    }
    std::printf("%-5u %-8.4f %-20s %s\n", hit.rank, hit.score,
                row.size() > key ? row[key].c_str() : "", line.c_str());
  }
}

}  // namespace sorv
