// `sorv info`: what a project holds and what it takes on disk.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "tools/sorv/commands.h"
#include "tools/sorv/project.h"

namespace sorv {

// Opens the project, gathers the database's counts, the layout's column names and the measured
// file sizes into one JSON object, and prints it either as indented JSON or as plain lines, so
// both forms carry the same fields.
void RunInfo(const InfoOptions& options) {
  Project project(options.project_path);
  auto& db = project.database();
  const ProjectFileSizes sizes = MeasureProjectFiles(db, options.project_path, project.rows_path());
  std::vector<std::string> columns;
  for (uint32_t c : project.layout().search_columns) columns.push_back(project.layout().columns[c]);

  const nlohmann::json info = {
      {"mode", db.GetDiskMode() ? "disk" : "memory"},
      {"modules", db.GetModuleCount()},
      {"records", db.GetRecCount(0)},
      {"words", db.GetWcount(0)},
      {"distinct_strings", db.GetTextCount(0)},
      {"index_rows", db.GetACECount(0)},
      {"rows", project.rows().size()},
      {"key_column", project.key_name()},
      {"searched_columns", columns},
      {"project_bytes", sizes.project},
      {"module_file_bytes", sizes.modules},
      {"row_file_bytes", sizes.rows}};
  if (options.json) {
    std::cout << info.dump(2) << "\n";
    return;
  }
  // nlohmann::json sorts object keys, so the lines come out alphabetically, not in the order
  // above. Strings are unwrapped because dump() would put them in quotes.
  for (const auto& [name, value] : info.items())
    std::cout << name << ": " << (value.is_string() ? value.get<std::string>() : value.dump())
              << "\n";
}

}  // namespace sorv
