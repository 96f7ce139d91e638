// `sorv build`: reads a CSV file into a new project, one record per row.
#include <filesystem>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/project.h"
#include "tools/sorv/text_words.h"

namespace sorv {

using Pelk::Sorv2::RecordSearch;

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

  LibraryRef<RecordSearch> db(
      options.disk_mode ? RecordSearch::Create(project_path, true, false, false, std::string())
                        : RecordSearch::Create(false, std::string()));
  if (options.min_hash_table || options.max_ace_store || options.max_text_store) {
    uint32_t min_hash, max_ace, max_text;
    db->GetModuleSizePrms(&min_hash, &max_ace, &max_text);
    db->SetModuleSizePrms(options.min_hash_table ? options.min_hash_table : min_hash,
                          options.max_ace_store ? options.max_ace_store : max_ace,
                          options.max_text_store ? options.max_text_store : max_text);
  }

  RowStoreWriter rows(RowStorePath(project_path), layout);
  Progress progress("build", "MB", csv.file_size() >> 20, options.quiet);
  std::vector<std::string> fields;
  std::vector<std::u16string> words;
  uint64_t record_id = 0;
  while (csv.Next(fields)) {
    ++record_id;
    try {
      db->InsertRecordHead(record_id);
      for (size_t i = 0; i < layout.search_columns.size(); ++i) {
        words.clear();
        SplitWords(fields[layout.search_columns[i]], layout.fold_case, words);
        for (const auto& word : words)
          db->InsertItem(word, static_cast<uint32_t>(i + 1), Pelk::Sorv2::eStrType{0}, false);
      }
      db->InsertRecord();
    } catch (const Pelk::BaseException& e) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + e.what());
    }
    rows.Append(fields);
    if ((record_id & 1023) == 0) progress.Update(csv.bytes_read() >> 20);
  }
  progress.Finish();
  db->FixateActive();
  if (options.disk_mode)
    db->Save(true);
  else
    db->Save(project_path);
  rows.Finish();
}

}  // namespace sorv
