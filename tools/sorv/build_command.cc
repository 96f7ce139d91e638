// `sorv build`: reads a CSV file into a new project, one record per row.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/file_errors.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/project.h"
#include "tools/sorv/word_limits.h"

namespace sorv {

namespace host = Pelk::Sorv2::Host;

// The header gives these three limits no initial value. They are copied from a default-constructed
// library parameter object, so a build without size options runs with the library's own limits.
BuildOptions::BuildOptions() {
  const Pelk::Sorv2::Taker2Parameters library;
  min_hash_table = library.GetMinHashTable();
  max_ace_store = library.GetMaxACEStore();
  max_text_store = library.GetMaxTextStore();
}

namespace {

// The CSV must survive the build: it may be neither the project file nor
// one of the files the project keeps beside it.
void RefuseToOverwriteTheInput(const std::filesystem::path& csv,
                               const std::filesystem::path& project) {
  // This call catches the CSV being the project file itself, also through a link. The checks after
  // it deal with the project's neighbouring files, which have other names.
  RefuseOutputOverInput(project.string(), csv.string(), "CSV file to read");
  std::error_code ec;
  // Both paths are resolved before their folders are compared, so a link or a ".." in one of them
  // does not hide that they share a folder. The weak form also accepts a project that does not
  // exist yet.
  const auto csv_file = std::filesystem::weakly_canonical(csv, ec);
  const auto project_file = std::filesystem::weakly_canonical(project, ec);
  if (csv_file.parent_path() != project_file.parent_path()) return;
  const std::string name = csv_file.filename().string();
  const std::string project_name = project_file.filename().string();
  const std::string stem = project_file.stem().string();
  // For a project p.x, a CSV named p.x.1 counts as a row file and p_mod1.tqm as a module file,
  // while p.csv passes both tests.
  const bool rows = name.rfind(project_name + ".", 0) == 0;
  const bool module = name.rfind(stem + "_mod", 0) == 0 && csv_file.extension() == ".tqm";
  if (rows || module)
    throw CliError("the CSV file " + csv.string() + " is one of the files of the project " +
                   project.string() + "; building it would destroy it");
}

}  // namespace

void RunBuild(const BuildOptions& options) {
  const std::filesystem::path project = std::filesystem::absolute(options.project_path);
  RefuseToOverwriteTheInput(options.csv_path, project);
  CsvReader csv(options.csv_path, options.delimiter);
  RowStoreLayout layout;
  layout.columns = csv.header();
  layout.key_column =
      options.key_column.empty() ? 0 : static_cast<uint32_t>(csv.ColumnIndex(options.key_column));
  // With the header id,name,city and the first column as key, the default gives search columns 1
  // and 2. Named columns keep the order in which they were given, and an unknown name raises
  // CliError.
  if (options.columns.empty()) {
    for (uint32_t i = 0; i < layout.columns.size(); ++i)
      if (i != layout.key_column) layout.search_columns.push_back(i);
  } else {
    for (const auto& name : options.columns)
      layout.search_columns.push_back(static_cast<uint32_t>(csv.ColumnIndex(name)));
  }
  // Only the default choice can end up empty, when the header has the key column alone. A wrong
  // delimiter is a common cause, hence the hint.
  if (layout.search_columns.empty())
    throw CliError(csv.path() + ": there is no column to search besides the key" +
                   csv.DelimiterHint());
  layout.fold_case = !options.keep_case;
  layout.disk_mode = options.disk_mode;

  std::error_code ec;
  if (project.has_parent_path()) std::filesystem::create_directories(project.parent_path(), ec);
  const std::string project_path = project.string();

  host::DatabaseOptions db_options;
  db_options.storage = options.disk_mode ? host::Storage::kDisk : host::Storage::kMemory;
  // The word case is taken from the layout, so the database and the row store agree on folding.
  db_options.word_case = layout.fold_case ? host::Case::kFold : host::Case::kKeep;
  db_options.module_size = {options.min_hash_table, options.max_ace_store, options.max_text_store};
  // The lambda lets the try block produce a value: db can be initialized from it and still live to
  // the end of the function.
  auto create = [&] {
    try {
      return host::Database::Create(project_path, db_options);
    } catch (const Pelk::BaseException& e) {
      throw CliError(FileErrorText(e, options.project_path));
    }
  };
  host::Database db = create();

  RowStoreWriter rows(project_path, layout);
  Progress progress("build", "records", options.quiet);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> fields;
  std::vector<host::FieldText> texts(layout.search_columns.size());
  std::vector<std::u16string> words;
  uint64_t record_id = 0;
  uint64_t ignored_words = 0;
  while (csv.Next(fields)) {
    // Ids count from 1 in CSV order, and each record is added to the database and to the row store
    // in the same pass, so the two stay in step.
    ++record_id;
    // Database fields are numbered from 1 by their place in search_columns. With search columns 0
    // and 2, field 1 takes CSV column 0 and field 2 takes column 2. The index stays in range
    // because Next refuses a row whose field count differs from the header's.
    for (size_t i = 0; i < texts.size(); ++i)
      texts[i] = host::FieldText{static_cast<uint32_t>(i + 1), fields[layout.search_columns[i]]};
    // In disk mode a full module is written to its file here.
    try {
      // The file exception must be caught before its base class. It is reported against the
      // project, whereas other library errors are blamed on the CSV line of the record.
      db.AddRecord(record_id, texts);
    } catch (const Pelk::FileIOException& e) {
      throw CliError(FileErrorText(e, options.project_path));
    } catch (const Pelk::BaseException& e) {
      throw CliError(csv.path() + ":" + std::to_string(csv.line()) + ": " + LibraryErrorText(e));
    }
    ignored_words += CountIgnoredWords(texts, db_options.word_case, words);
    // The whole row is kept, including the key and the columns that are not searched.
    rows.Append(fields);
    progress.Update(record_id, csv.fraction_read());
  }
  progress.Finish();
  // This comes before the row file and the project take their places, so a CSV with only a header
  // does not replace an existing project.
  if (record_id == 0) throw CliError(csv.path() + " holds a header line but no records");
  // The row file goes in place under its own name first; the project file,
  // which names it, replaces the old project last, and only then do the old
  // project's files go. A build stopped at any point leaves the old project
  // or the new one whole.
  const uint32_t rows_checksum = rows.Finish();
  const std::string rows_path = RowStorePath(project_path, rows_checksum);
  try {
    db.Finish();
    // The checksum has to be set before Save, since the saved project file is what ties the
    // project to its row file.
    db.library().SetHostData(RowsHostData(rows_checksum));
    db.Save();
  } catch (const Pelk::BaseException& e) {
    // The new row file goes too, unless the old project has the very same.
    uint32_t committed = 0;
    // This stays false when no earlier project can be read or it names no row file; the new row
    // file then belongs to nobody and is removed. If the earlier project names the same checksum,
    // that file is its own and must stay.
    bool named = false;
    try {
      named = ParseRowsHostData(Pelk::Sorv2::RecordSearch::ReadHostData(project_path), committed);
    } catch (const Pelk::BaseException&) {
    }
    if (!named || committed != rows_checksum) std::remove(rows_path.c_str());
    throw CliError(FileErrorText(e, options.project_path));
  }
  // This may run only after Save has succeeded, because until then the old project still needs its
  // row file.
  RemoveOtherRowFiles(project_path, rows_checksum);

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto& library = db.library();
  const ProjectFileSizes sizes = MeasureProjectFiles(library, project_path, rows_path);
  std::printf("built %s: %llu records, %zu fields, %llu distinct strings, %llu module%s, %.1f MB, "
              "%.1f s\n",
              options.project_path.c_str(), static_cast<unsigned long long>(record_id),
              layout.search_columns.size(),
              static_cast<unsigned long long>(library.GetTextCount(0)),
              static_cast<unsigned long long>(db.module_count()),
              db.module_count() == 1 ? "" : "s", sizes.total() / 1e6, seconds);
  // The longest stored length is itself accepted, so the message gives the first length that is
  // not. It goes to stderr, apart from the summary on stdout.
  if (ignored_words)
    std::fprintf(stderr,
                 "sorv: %llu words were not stored: %u characters or longer, or one symbol "
                 "repeated\n",
                 static_cast<unsigned long long>(ignored_words), kLongestStoredWord + 1);
}

}  // namespace sorv
