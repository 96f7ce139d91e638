// `sorv build`: reads a CSV file into a new project, one record per row.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/project.h"
#include "tools/sorv/word_limits.h"

namespace sorv {

namespace host = Pelk::Sorv2::Host;

BuildOptions::BuildOptions() {
  const Pelk::Sorv2::Taker2Parameters library;
  min_hash_table = library.GetMinHashTable();
  max_ace_store = library.GetMaxACEStore();
  max_text_store = library.GetMaxTextStore();
}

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
  if (layout.search_columns.empty())
    throw CliError(csv.path() + ": there is no column to search besides the key" +
                   csv.DelimiterHint());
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
  Progress progress("build", "records", options.quiet);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> fields;
  std::vector<host::FieldText> texts(layout.search_columns.size());
  std::vector<std::u16string> words;
  uint64_t record_id = 0;
  uint64_t ignored_words = 0;
  while (csv.Next(fields)) {
    ++record_id;
    for (size_t i = 0; i < texts.size(); ++i)
      texts[i] = host::FieldText{static_cast<uint32_t>(i + 1), fields[layout.search_columns[i]]};
    try {
      db.AddRecord(record_id, texts);
    } catch (const Pelk::BaseException& e) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + e.what());
    }
    ignored_words += CountIgnoredWords(texts, db_options.word_case, words);
    rows.Append(fields);
    progress.Update(record_id, csv.fraction_read());
  }
  progress.Finish();
  if (record_id == 0) throw CliError(csv.path() + " holds a header line but no records");
  db.Finish();
  db.Save();
  rows.Finish();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto& library = db.library();
  const ProjectFileSizes sizes = MeasureProjectFiles(library, project_path);
  std::printf("built %s: %llu records, %zu fields, %llu distinct strings, %llu module%s, %.1f MB, "
              "%.1f s\n",
              options.project_path.c_str(), static_cast<unsigned long long>(record_id),
              layout.search_columns.size(),
              static_cast<unsigned long long>(library.GetTextCount(0)),
              static_cast<unsigned long long>(db.module_count()),
              db.module_count() == 1 ? "" : "s", sizes.total() / 1e6, seconds);
  if (ignored_words)
    std::fprintf(stderr,
                 "sorv: %llu words were not stored: %u characters or longer, or one symbol "
                 "repeated\n",
                 static_cast<unsigned long long>(ignored_words), kLongestStoredWord + 1);
}

}  // namespace sorv
