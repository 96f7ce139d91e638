#include "tools/sorv/project.h"

#include <filesystem>

#include "tools/sorv/cli_error.h"

namespace sorv {

namespace {

// The row file of the project at `path`, once the project itself is known
// to exist, so that a wrong path is reported as such.
std::string RowsOfExistingProject(const std::string& path) {
  if (!std::filesystem::exists(path)) throw CliError("there is no project " + path);
  return RowStorePath(path);
}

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
    throw CliError("cannot open project " + path + ": " + e.what());
  }
}

}  // namespace

Project::Project(const std::string& path)
    : rows_(RowsOfExistingProject(path)), database_(OpenDatabase(path, layout())) {}

ProjectFileSizes MeasureProjectFiles(Pelk::Sorv2::RecordSearch& db, const std::string& path) {
  namespace fs = std::filesystem;
  ProjectFileSizes sizes;
  std::error_code ec;
  for (uint64_t i = 0; db.GetDiskMode() && i < db.GetModuleCount(); ++i) {
    const auto size = fs::file_size(db.GetFilename(i), ec);
    if (!ec) sizes.modules += size;
  }
  const auto project = fs::file_size(path, ec);
  if (!ec) sizes.project = project;
  const auto rows = fs::file_size(RowStorePath(path), ec);
  if (!ec) sizes.rows = rows;
  return sizes;
}

uint16_t Project::FieldId(const std::string& name) const {
  const auto& l = layout();
  std::string known;
  for (size_t i = 0; i < l.search_columns.size(); ++i) {
    const std::string& column = l.columns[l.search_columns[i]];
    if (column == name) return static_cast<uint16_t>(i + 1);
    known += (known.empty() ? "" : ", ") + column;
  }
  throw CliError("the project does not search a column \"" + name + "\"; its columns are: " +
                 known);
}

}  // namespace sorv
