// `sorv build`: reads a CSV file into a new project, one record per row.
#include <filesystem>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/project.h"

namespace sorv {

namespace host = Pelk::Sorv2::Host;

void RunBuild(const BuildOptions& options) {
  CsvReader csv(options.csv_path, options.delimiter);
  RowStoreLayout layout;
  layout.columns = csv.header();
  layout.key_column =
      options.key_column.empty() ? 0 : static_cast<uint32_t>(csv.ColumnIndex(options.key_column));
  if (options.columns.empty()) {
    for (uint32_t i = 0; i < layout.columns.size(); ++i)
      if (i != layout.key_column) layout.search_columns.push_back(i);
  } else {
    for (const auto& name : options.columns)
      layout.search_columns.push_back(static_cast<uint32_t>(csv.ColumnIndex(name)));
  }
  if (layout.search_columns.empty()) throw CliError("there is no column to search");
  layout.fold_case = !options.keep_case;
  layout.disk_mode = options.disk_mode;

  const std::filesystem::path project = std::filesystem::absolute(options.project_path);
  if (project.has_parent_path()) std::filesystem::create_directories(project.parent_path());
  const std::string project_path = project.string();

  host::DatabaseOptions db_options;
  db_options.storage = options.disk_mode ? host::Storage::kDisk : host::Storage::kMemory;
  db_options.word_case = layout.fold_case ? host::Case::kFold : host::Case::kKeep;
  db_options.module_size = {options.min_hash_table, options.max_ace_store, options.max_text_store};
  host::Database db = host::Database::Create(project_path, db_options);

  RowStoreWriter rows(RowStorePath(project_path), layout);
  Progress progress("build", "MB", csv.file_size() >> 20, options.quiet);
  std::vector<std::string> fields;
  std::vector<host::FieldText> texts(layout.search_columns.size());
  uint64_t record_id = 0;
  while (csv.Next(fields)) {
    ++record_id;
    for (size_t i = 0; i < texts.size(); ++i)
      texts[i] = host::FieldText{static_cast<uint32_t>(i + 1), fields[layout.search_columns[i]]};
    try {
      db.AddRecord(record_id, texts);
    } catch (const Pelk::BaseException& e) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + e.what());
    }
    rows.Append(fields);
    if ((record_id & 1023) == 0) progress.Update(csv.bytes_read() >> 20);
  }
  progress.Finish();
  db.Finish();
  db.Save();
  rows.Finish();
}

}  // namespace sorv
