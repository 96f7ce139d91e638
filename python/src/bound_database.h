// BoundDatabase: the database behind pelk.Database — a host-API Database,
// the RecordTable of its columns and rows, and the lock that lets Python
// threads build and search it safely.
//
// Records come either from add() with the caller's record IDs (no rows are
// kept) or from frames, whose rows are numbered 1, 2, ... and kept for hits;
// one database never mixes the two, so a record ID always names one row.
// Words are split and case-folded by the host API, as `sorv build` does.
//
// Searching finishes the open module first when records were added since
// the last finish, so that every added record can be found.
//
// Thread safety: every member is called with the GIL held. Building takes
// the lock exclusively, searching shares it; the library runs with the GIL
// released, and the lock is only ever waited for without the GIL, so a
// Python thread that holds the GIL never waits for a search to end.
// Concurrent searches of one database, in memory or on disk, are a
// guarantee of the library.
#ifndef PELK_PYTHON_BOUND_DATABASE_H_
#define PELK_PYTHON_BOUND_DATABASE_H_

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pelk/sorv2/host.h"
#include "python/src/record_table.h"

namespace pelkpy {

class BoundDatabase {
 public:
  static std::unique_ptr<BoundDatabase> InMemory(const Pelk::Sorv2::Host::DatabaseOptions& options);
  static std::unique_ptr<BoundDatabase> Create(const std::string& path,
                              const Pelk::Sorv2::Host::DatabaseOptions& options);
  // A database saved by this package or a project made by `sorv build`.
  static std::unique_ptr<BoundDatabase> Open(const std::string& path);

  BoundDatabase(const BoundDatabase&) = delete;
  BoundDatabase& operator=(const BoundDatabase&) = delete;

  // `fields`: a mapping of column name to text.
  void Add(pybind11::handle record_id, pybind11::handle fields);
  // A frame given as its column names and one list of cells per column.
  // `searched`: None for every column but the key (for the first frame) or
  // the database's columns that the frame has.
  void AddFrame(pybind11::list names, pybind11::list cells, pybind11::handle key,
                pybind11::handle searched);
  void Finish();
  // `path` empty: the path the database was created, opened or last saved
  // with.
  void Save(const std::string& path);
  // Gives the library database back; every later call raises.
  void Close();

  // Hits of one query (str: words for any field; mapping: column -> text)
  // as pelk.Hit objects. `column_groups`: None for the tool's default
  // (given_name with surname when both are searched), else a list of lists
  // of column names whose query words pair across the group.
  pybind11::list Search(pybind11::handle fields_or_text,
                        const Pelk::Sorv2::Host::QueryOptions& options,
                        pybind11::handle column_groups);
  // Searches every query of a frame on `threads` threads; see Match in
  // parallel_match.h for the columns of the returned dict.
  pybind11::dict Match(pybind11::list names, pybind11::list cells, unsigned threads,
                       const Pelk::Sorv2::Host::QueryOptions& options,
                       pybind11::handle column_groups);

  std::vector<std::string> columns() const { return table_.searched_names(); }
  std::optional<std::string> key_column() const;
  uint64_t record_count() const;
  const std::string& path() const { return path_; }
  bool disk() const { return options_.storage == Pelk::Sorv2::Host::Storage::kDisk; }
  bool closed() const { return !db_; }
  // Records were added (or the open module finished) since the last save.
  bool changed() const { return changed_; }
  bool keeps_rows() const { return table_.row_count() > 0; }

 private:
  BoundDatabase(Pelk::Sorv2::Host::Database db, const Pelk::Sorv2::Host::DatabaseOptions& options,
                std::string path, RecordTable table);

  // How a frame's columns map onto the database's: where each column of
  // the table comes from in the frame and which field it feeds.
  struct FramePlan {
    RecordTable first;  // the columns the first frame names (none later)
    std::vector<std::optional<size_t>> source;  // frame column of each table column
    std::vector<uint32_t> field_of;             // field ID it feeds; 0: kept, not searched
  };
  // Checks the frame's columns against the database's (or, for the first
  // frame, makes them from the frame's) for `searched` (see AddFrame).
  FramePlan PlanFrame(const std::vector<std::string>& frame_columns, const std::string& key_name,
                      pybind11::handle searched) const;

  Pelk::Sorv2::Host::Database& Live();
  // Finishes the open module when records were added since.
  void FinishAdded();
  // The query options with the database's word case and column groups,
  // checked.
  Pelk::Sorv2::Host::QueryOptions ForThisDatabase(Pelk::Sorv2::Host::QueryOptions options,
                                                  pybind11::handle column_groups) const;

  std::optional<Pelk::Sorv2::Host::Database> db_;
  Pelk::Sorv2::Host::DatabaseOptions options_;
  std::string path_;
  RecordTable table_;
  bool added_by_id_ = false;  // records came from Add, so no rows are kept
  bool changed_ = false;
  std::atomic<bool> unfinished_ = false;  // records added since the last Finish
  std::shared_mutex mutex_;
};

}  // namespace pelkpy

#endif  // PELK_PYTHON_BOUND_DATABASE_H_
