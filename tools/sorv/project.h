// A project as the tool sees it: the record database the library keeps in
// the project file (and its module files in disk mode) plus the row file
// beside it. The project file names the row file's checksum in its host
// data (RowsHostData), so that a project and the rows of another build are
// never taken together. Opening checks both and turns every failure into
// one sentence.
#ifndef SORV_TOOLS_PROJECT_H_
#define SORV_TOOLS_PROJECT_H_

#include <memory>
#include <string>

#include "pelk/sorv2.h"
#include "pelk/sorv2/host.h"
#include "tools/sorv/row_store.h"

namespace sorv {

// Bytes on disk of the files that make up a project.
struct ProjectFileSizes {
  uint64_t project = 0;  // the project file
  uint64_t modules = 0;  // module files (disk mode)
  uint64_t rows = 0;     // the row file
  uint64_t total() const { return project + modules + rows; }
};
ProjectFileSizes MeasureProjectFiles(Pelk::Sorv2::RecordSearch& db, const std::string& path,
                                     const std::string& rows_path);

// The host data of a project whose row file has the checksum `checksum`,
// and back; false for host data that names none (a project written before).
std::string RowsHostData(uint32_t checksum);
bool ParseRowsHostData(const std::string& data, uint32_t& checksum);

// The row file a project file names, or the one of an older project.
struct ProjectRows {
  std::string path;
  bool named = false;     // the project names its checksum
  uint32_t checksum = 0;  // when named
};
// The row file of the project at `path`; raises CliError when the project
// or that file is missing or the project is damaged.
ProjectRows LocateProjectRows(const std::string& path);
// Opens the row file `rows` of the project at `path`; raises CliError when
// it is damaged or belongs to another build.
std::unique_ptr<RowStoreReader> OpenProjectRows(const std::string& path, const ProjectRows& rows);

class Project {
 public:
  // Raises CliError when the project or its row file is missing or damaged.
  explicit Project(const std::string& path);

  // Opened for reading: searching needs no write access to the files.
  const Pelk::Sorv2::Host::Database& host_database() const { return database_; }
  Pelk::Sorv2::RecordSearch& database() { return database_.library(); }
  RowStoreReader& rows() { return *rows_; }
  const RowStoreLayout& layout() const { return rows_->layout(); }
  const std::string& rows_path() const { return rows_file_.path; }

  // Field ID (1-based) of the searched column `name`; raises CliError
  // listing the searched columns when `name` is not one of them.
  uint16_t FieldId(const std::string& name) const;

  const std::string& key_name() const { return layout().columns[layout().key_column]; }

 private:
  ProjectRows rows_file_;
  std::unique_ptr<RowStoreReader> rows_;
  Pelk::Sorv2::Host::Database database_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_PROJECT_H_
