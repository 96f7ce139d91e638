/*
 * Opens a project in three dependent steps: the host data in the project file gives the row file's
 * path, the row file is opened and its checksum compared, and the layout stored in it then sets
 * the options for opening the database. Library exceptions caught on the way are rethrown as
 * CliError with the path as the user gave it. The same code writes and parses the host data and
 * measures the files on disk.
 */
#include "tools/sorv/project.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/file_errors.h"

namespace sorv {

namespace {

constexpr char kRowsTag[] = "sorv-rows:";

// Raises CliError when the project file's checksum does not match: its host
// data, read before the checksum is, may then name a row file that never
// was.
void RequireIntactProjectFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    Pelk::Sorv2::VerifyFileChecksum(in, path);
  } catch (const Pelk::BaseException& e) {
    throw CliError("cannot open project " + path + ": " + FileErrorText(e, path));
  }
}

}  // namespace

// The project itself must exist first, so that a wrong path is reported as
// such.
ProjectRows LocateProjectRows(const std::string& path) {
  if (!std::filesystem::exists(path)) throw CliError("there is no project " + path);
  ProjectRows rows;
  try {
    const std::string absolute = std::filesystem::absolute(path).string();
    rows.named = ParseRowsHostData(Pelk::Sorv2::RecordSearch::ReadHostData(absolute), rows.checksum);
  } catch (const Pelk::BaseException& e) {
    throw CliError("cannot open project " + path + ": " + FileErrorText(e, path));
  }
  // The kind of host data decides the name: with a checksum the path is built from it, without one
  // the older naming applies.
  rows.path = rows.named ? RowStorePath(path, rows.checksum) : LegacyRowStorePath(path);
  // A project file that names no row file was written before row files
  // were named, or is damaged.
  if (!std::filesystem::exists(rows.path)) {
    // Verified only once something is already wrong. If the project file itself is damaged, this
    // throws, and the message below is not reached.
    RequireIntactProjectFile(path);
    throw CliError("cannot open project " + path + ": " +
                   (rows.named ? "its row file " + rows.path + " is missing"
                               : "it names no row file and " + rows.path +
                                     " is missing (the project is damaged or incomplete)"));
  }
  return rows;
}

std::unique_ptr<RowStoreReader> OpenProjectRows(const std::string& path, const ProjectRows& file) {
  auto rows = std::make_unique<RowStoreReader>(file.path);
  // A project without a named checksum has nothing to compare, so its row file is taken as found.
  if (file.named && rows->checksum() != file.checksum) {
    RequireIntactProjectFile(path);
    throw CliError("cannot open project " + path + ": its row file " + file.path +
                   " belongs to another build");
  }
  return rows;
}

namespace {

// Storage and word case come from the row file's layout, so the rows must be open first.
// QueryRunner derives its word case from the same flag; the two must agree or query words would be
// formed differently from stored ones.
Pelk::Sorv2::Host::Database OpenDatabase(const std::string& path, const RowStoreLayout& layout) {
  using namespace Pelk::Sorv2::Host;
  DatabaseOptions options;
  options.storage = layout.disk_mode ? Storage::kDisk : Storage::kMemory;
  options.word_case = layout.fold_case ? Case::kFold : Case::kKeep;
  // The library locates module files from the project path's folder.
  const std::string absolute = std::filesystem::absolute(path).string();
  try {
    return Database::Open(absolute, options);
  } catch (const Pelk::BaseException& e) {
    throw CliError("cannot open project " + path + ": " + FileErrorText(e, path));
  }
}

}  // namespace

// The number is padded to eight digits, as ParseRowsHostData accepts no other length: 255 gives
// "sorv-rows:000000ff". The buffer holds the digits and the terminating null.
std::string RowsHostData(uint32_t checksum) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", checksum);
  return kRowsTag + std::string(hex);
}

bool ParseRowsHostData(const std::string& data, uint32_t& checksum) {
  const std::string tag = kRowsTag;
  if (data.size() != tag.size() + 8 || data.compare(0, tag.size(), tag) != 0) return false;
  const std::string hex = data.substr(tag.size());
  // Checked before the conversion because std::stoul by itself would accept leading spaces, a sign
  // or trailing text. Eight hex digits then always fit in 32 bits. `checksum` is left untouched
  // whenever the result is false.
  if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  checksum = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  return true;
}

// Members are initialised in the order the class declares them, and each needs the one before:
// layout() reads through rows_, so database_ must stay last.
Project::Project(const std::string& path)
    : rows_file_(LocateProjectRows(path)),
      rows_(OpenProjectRows(path, rows_file_)),
      database_(OpenDatabase(path, layout())) {}

// A file whose size cannot be read counts as 0 instead of raising an error, so the total may be
// lower than the real size. Module files are counted only in disk mode.
ProjectFileSizes MeasureProjectFiles(Pelk::Sorv2::RecordSearch& db, const std::string& path,
                                     const std::string& rows_path) {
  namespace fs = std::filesystem;
  ProjectFileSizes sizes;
  std::error_code ec;
  for (uint64_t i = 0; db.GetDiskMode() && i < db.GetModuleCount(); ++i) {
    const auto size = fs::file_size(db.GetFilename(i), ec);
    if (!ec) sizes.modules += size;
  }
  const auto project = fs::file_size(path, ec);
  if (!ec) sizes.project = project;
  const auto rows = fs::file_size(rows_path, ec);
  if (!ec) sizes.rows = rows;
  return sizes;
}

uint16_t Project::FieldId(const std::string& name) const {
  const auto& l = layout();
  std::string known;
  for (size_t i = 0; i < l.search_columns.size(); ++i) {
    const std::string& column = l.columns[l.search_columns[i]];
    // The ID is the position among the searched columns plus one, not the position among all
    // columns. With columns id, name, city and only name and city searched, city is 2.
    if (column == name) return static_cast<uint16_t>(i + 1);
    known += (known.empty() ? "" : ", ") + column;
  }
  throw CliError("the project does not search a column \"" + name + "\"; its columns are: " +
                 known);
}

}  // namespace sorv
