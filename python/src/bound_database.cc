/*
 * Builds, saves and searches a word database for Python threads, turning Python lists and mappings
 * into library records and results back into Python objects. Add and AddFrame read and check their
 * input first, fix the column layout on first use, then feed records to the library and set the
 * flags that FinishAdded and Save act on. Search and Match both call FinishAdded, take the shared
 * lock, settle the options through ForThisDatabase and run the library without the GIL. The rows
 * kept in table_ then turn record IDs back into cells and keys.
 */
#include "python/src/bound_database.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "python/src/errors.h"
#include "python/src/parallel_match.h"
#include "python/src/text.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/query_runner.h"

namespace py = pybind11;

namespace pelkpy {

namespace host = Pelk::Sorv2::Host;

namespace {

// The lock, waited for without the GIL (see the class comment).
template <class Lock>
Lock LockReleasingGil(std::shared_mutex& mutex) {
  // The lock is constructed before release goes out of scope, so the caller gets the mutex first,
  // then the GIL back, and holds both on return.
  py::gil_scoped_release release;
  return Lock(mutex);
}

// Keeps a later Save() without a path independent of changes of the working directory. An empty
// path is refused because an empty path_ marks a database that has no file yet.
std::string Absolute(const std::string& path) {
  if (path.empty()) RaiseInvalid("the path of a database must not be empty");
  return std::filesystem::absolute(path).string();
}

std::string ColumnName(py::handle name) {
  if (!PyUnicode_Check(name.ptr()))
    throw InvalidType("column names must be text, not " + Describe(name));
  return CellText(name, "column name");
}

std::string Place(const std::string& column, size_t row) {
  return "column '" + column + "', row " + std::to_string(row);
}

// A cell of a column that is kept but not searched: any value as its text,
// a missing one as empty text.
std::string KeptText(py::handle value, const std::string& where) {
  return IsMissing(value) ? std::string() : KeyText(value, where);
}

}  // namespace

BoundDatabase::BoundDatabase(host::Database db, const host::DatabaseOptions& options,
                             std::string path, RecordTable table)
    : db_(std::move(db)), options_(options), path_(std::move(path)), table_(std::move(table)) {}

std::unique_ptr<BoundDatabase> BoundDatabase::InMemory(const host::DatabaseOptions& options) {
  return std::unique_ptr<BoundDatabase>(
      new BoundDatabase(host::Database::InMemory(options), options, "", RecordTable()));
}

std::unique_ptr<BoundDatabase> BoundDatabase::Create(const std::string& path,
                                                     const host::DatabaseOptions& options) {
  const std::string absolute = Absolute(path);
  return std::unique_ptr<BoundDatabase>(new BoundDatabase(
      host::Database::Create(absolute, options), options, absolute, RecordTable()));
}

// The stored layout, not the caller, decides storage and word case, so the table is loaded before
// the library database is opened with options taken from it.
std::unique_ptr<BoundDatabase> BoundDatabase::Open(const std::string& path) {
  const std::string absolute = Absolute(path);
  if (!std::filesystem::exists(absolute))
    throw Pelk::BaseException(Pelk::eErrInvalidFilePath, "there is no database " + path);
  RecordTable table = RecordTable::Load(absolute);
  host::DatabaseOptions options;
  options.storage = table.layout().disk_mode ? host::Storage::kDisk : host::Storage::kMemory;
  options.word_case = table.layout().fold_case ? host::Case::kFold : host::Case::kKeep;
  auto bound = std::unique_ptr<BoundDatabase>(new BoundDatabase(
      host::Database::Open(absolute, options), options, absolute, std::move(table)));
  // Records without rows are treated as added by ID, which keeps AddFrame from numbering rows over
  // IDs in use. The count is read through bound because table has been moved from.
  bound->added_by_id_ = bound->table_.row_count() == 0 && bound->db_->record_count() > 0;
  return bound;
}

// Must be called with mutex_ held, since Close resets db_ under the exclusive lock; the reference
// is good only while that lock is kept.
host::Database& BoundDatabase::Live() {
  if (!db_) RaiseInvalid("the database is closed");
  return *db_;
}

// Names and texts are read into locals before table_ or the library is touched, so a wrong type or
// an unknown column leaves the database unchanged.
void BoundDatabase::Add(py::handle record_id, py::handle fields) {
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  host::Database& db = Live();
  const uint64_t id = RecordIdOf(record_id, "a record ID");
  if (table_.row_count() > 0)
    RaiseInvalid("this database keeps the rows of frames, numbered from 1; add() with record IDs "
                 "of its own would collide with them");
  if (!PyMapping_Check(fields.ptr()) || PyUnicode_Check(fields.ptr()))
    throw InvalidType("the fields of a record must be a mapping of column to text, not " +
                      Describe(fields));
  const py::dict items(py::reinterpret_borrow<py::object>(fields));
  // The first record names the columns; they are kept once it is added.
  RecordTable first;
  if (!table_.has_columns()) {
    // Column 0 is a placeholder for the key, so searched columns start at 1: fields name and city
    // give the names record_id, name, city and searched 1, 2.
    std::vector<std::string> names{"record_id"};
    std::vector<uint32_t> searched;
    for (auto [name, _] : items) {
      searched.push_back(static_cast<uint32_t>(names.size()));
      names.push_back(ColumnName(name));
    }
    if (searched.empty()) RaiseInvalid("the first record names no column");
    first.SetColumns(std::move(names), 0, std::move(searched),
                     options_.word_case == host::Case::kFold, disk());
  }
  const RecordTable& columns = table_.has_columns() ? table_ : first;
  std::vector<std::string> texts;
  std::vector<uint32_t> field_ids;
  for (auto [name, value] : items) {
    const std::string column = ColumnName(name);
    const auto field = columns.FieldOf(column);
    if (!field)
      RaiseInvalid("the database has no column '" + column + "'; its columns are " +
                   Describe(py::cast(columns.searched_names())));
    texts.push_back(CellText(value, "column '" + column + "' of record " + std::to_string(id)));
    field_ids.push_back(*field);
  }
  // From here on columns may refer to the moved-from first and must not be used again; field_ids
  // already holds what was needed from it.
  if (!table_.has_columns()) table_ = std::move(first);
  std::vector<host::FieldText> record;
  for (size_t i = 0; i < texts.size(); ++i) record.push_back(host::FieldText{field_ids[i], texts[i]});
  // Set ahead of AddRecord, so that even if it throws the database counts as changed and is
  // finished before the next search.
  added_by_id_ = true;
  changed_ = true;
  unfinished_ = true;
  db.AddRecord(id, record);
}

// Changes nothing in the database: a first frame's layout is built in plan.first, and AddFrame
// moves it into table_ later. For a table id, name, city and a later frame pid, city with key pid,
// source becomes 0, none, 1 and only city can get a nonzero field_of.
BoundDatabase::FramePlan BoundDatabase::PlanFrame(const std::vector<std::string>& frame_columns,
                                                  const std::string& key_name,
                                                  py::handle searched) const {
  auto frame_index = [&](const std::string& name) -> std::optional<size_t> {
    for (size_t i = 0; i < frame_columns.size(); ++i)
      if (frame_columns[i] == name) return i;
    return std::nullopt;
  };
  const std::string frame_names = Describe(py::cast(frame_columns));
  if (!frame_index(key_name))
    RaiseInvalid("the frame has no key column '" + key_name + "'; its columns are " + frame_names);

  std::vector<std::string> chosen;
  if (!searched.is_none()) {
    // A str can be iterated too, so the text name would otherwise be taken for four columns n, a,
    // m and e.
    if (PyUnicode_Check(searched.ptr()))
      throw InvalidType("columns must be a list of column names, not " + Describe(searched));
    for (py::handle name : searched) chosen.push_back(ColumnName(name));
    for (const std::string& name : chosen) {
      if (!frame_index(name))
        RaiseInvalid("the frame has no column '" + name + "'; its columns are " + frame_names);
      if (name == key_name) RaiseInvalid("the key column '" + name + "' cannot be searched");
      if (table_.has_columns() && !table_.FieldOf(name))
        RaiseInvalid("the database has no column '" + name + "'; its columns are " +
                     Describe(py::cast(table_.searched_names())));
    }
  }
  auto is_chosen = [&](const std::string& name) {
    return searched.is_none() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };

  FramePlan plan;
  if (!table_.has_columns()) {
    // Searched columns keep the order of the frame, as `sorv build` keeps the file's.
    std::vector<uint32_t> search_columns;
    // With frame columns id, name, city and key id, a searched of None gives 1, 2, while a list
    // holding just city gives 2.
    for (size_t i = 0; i < frame_columns.size(); ++i)
      if (frame_columns[i] != key_name && is_chosen(frame_columns[i]))
        search_columns.push_back(static_cast<uint32_t>(i));
    if (search_columns.empty()) RaiseInvalid("the frame has no column to search");
    plan.first.SetColumns(frame_columns, static_cast<uint32_t>(*frame_index(key_name)),
                          std::move(search_columns), options_.word_case == host::Case::kFold,
                          disk());
  }
  const RecordTable& columns = table_.has_columns() ? table_ : plan.first;
  const sorv::RowStoreLayout& layout = columns.layout();
  const size_t width = layout.columns.size();
  plan.source.resize(width);
  plan.field_of.assign(width, 0);
  for (size_t c = 0; c < width; ++c) {
    const bool is_key = c == layout.key_column;
    // The key is looked up by the name given for this frame, which may differ from the stored key
    // name; other columns must match by name, and one the frame lacks gets no source.
    plan.source[c] = frame_index(is_key ? key_name : layout.columns[c]);
    const auto field = columns.FieldOf(layout.columns[c]);
    if (field && !is_key && plan.source[c] && is_chosen(layout.columns[c])) plan.field_of[c] = *field;
  }
  if (std::all_of(plan.field_of.begin(), plan.field_of.end(), [](uint32_t f) { return f == 0; }))
    RaiseInvalid("the frame has none of the database's columns " +
                 Describe(py::cast(columns.searched_names())));
  return plan;
}

void BoundDatabase::AddFrame(py::list names, py::list cells, py::handle key, py::handle searched) {
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  host::Database& db = Live();
  if (added_by_id_)
    RaiseInvalid("this database holds records added with record IDs of their own; the rows of a "
                 "frame, numbered from 1, would collide with them");
  std::vector<std::string> frame_columns;
  for (py::handle name : names) frame_columns.push_back(ColumnName(name));
  FramePlan plan = PlanFrame(frame_columns, ColumnName(key), searched);
  const RecordTable& columns = table_.has_columns() ? table_ : plan.first;
  // Width and key column are copied because columns may refer to plan.first, which is moved away
  // before the records are added.
  const size_t width = columns.layout().columns.size();
  const uint32_t key_column = columns.layout().key_column;

  // Every cell is read before the first record is added, so a bad cell
  // leaves the database as it was.
  const size_t rows = cells.empty() ? 0 : py::len(cells[0]);
  // One flat block, row after row: with width 3, the cell of row 2 and column 1 is at 2 * 3 + 1 =
  // 7. Cells of a table column the frame lacks stay empty.
  std::vector<std::string> text(rows * width);
  for (size_t c = 0; c < width; ++c) {
    if (!plan.source[c]) continue;
    const py::list values = py::reinterpret_borrow<py::list>(cells[*plan.source[c]]);
    const std::string& name = frame_columns[*plan.source[c]];
    for (size_t r = 0; r < rows; ++r) {
      const py::handle value = values[r];
      std::string& cell = text[r * width + c];
      // field_of is 0 for the key as well, so the key is tested first; otherwise KeptText would
      // read it and take a missing key as empty text.
      if (c == key_column)
        cell = KeyText(value, Place(name, r));
      else if (plan.field_of[c])
        cell = CellText(value, Place(name, r));
      else
        cell = KeptText(value, Place(name, r));
    }
  }

  // The first frame names the columns once its cells are read.
  if (!table_.has_columns()) table_ = std::move(plan.first);
  std::vector<host::FieldText> record;
  changed_ = true;
  unfinished_ = true;
  for (size_t r = 0; r < rows; ++r) {
    const std::span<const std::string> row(text.data() + r * width, width);
    record.clear();
    for (size_t c = 0; c < width; ++c)
      if (plan.field_of[c]) record.push_back(host::FieldText{plan.field_of[c], row[c]});
    // The row is appended first so that row_count() is already its record ID: the very first row
    // gets 1, and after three kept rows the next frame's row 0 gets 4.
    table_.AppendRow(row);
    try {
      db.AddRecord(table_.row_count(), record);
    } catch (const Pelk::BaseException& e) {
      throw Pelk::BaseException(e.GetErrorId(), "row " + std::to_string(r) + " (key " +
                                                    row[key_column] + "): " + e.what());
    }
  }
}

// The flag is atomic, so when nothing is left to finish no exclusive lock is needed, which would
// wait for running searches. Callers must not hold mutex_, as it is taken here and is not
// recursive.
void BoundDatabase::FinishAdded() {
  if (!unfinished_) return;
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  // Another thread may have finished the module while this one waited for the lock.
  if (!unfinished_) return;
  Live().Finish();
  unfinished_ = false;
}

// Runs the library's Finish even when nothing was added and marks the database changed;
// FinishAdded leaves changed_ alone because adding has already set it.
void BoundDatabase::Finish() {
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  Live().Finish();
  unfinished_ = false;
  changed_ = true;
}

void BoundDatabase::Save(const std::string& path) {
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  host::Database& db = Live();
  const std::string target = path.empty() ? path_ : Absolute(path);
  if (target.empty()) RaiseInvalid("a database made in memory needs a path to be saved: save(path)");
  // Finished in place, because FinishAdded would lock mutex_ a second time on this thread.
  if (unfinished_) {
    db.Finish();
    unfinished_ = false;
  }
  {
    py::gil_scoped_release release;
    // The rows go first under a name of their own, the database file that
    // names them last; an interrupted save leaves the old database whole.
    const uint32_t rows = table_.Save(target);
    db.library().SetHostData(sorv::RowsHostData(rows));
    if (target == path_)
      db.Save();
    else
      db.Save(target);
    // Other row files go only now, since until the database file is written the one on disk may
    // still name them.
    sorv::RemoveOtherRowFiles(target, rows);
  }
  // Reached only when the whole save succeeded; a throw leaves path_ and changed_ as they were.
  // path() reads path_ under the GIL alone, so it is set after the GIL is back.
  path_ = target;
  changed_ = false;
}

// The exclusive lock makes this wait for running searches. A second call resets an empty optional,
// which does nothing, and table_ stays, so columns() still answers.
void BoundDatabase::Close() {
  auto lock = LockReleasingGil<std::unique_lock<std::shared_mutex>>(mutex_);
  db_.reset();
}

std::optional<std::string> BoundDatabase::key_column() const {
  if (!table_.has_columns() || added_by_id_) return std::nullopt;
  return table_.key_name();
}

uint64_t BoundDatabase::record_count() const {
  if (!db_) RaiseInvalid("the database is closed");
  return db_->record_count();
}

// The caller's word_case is overwritten, because query words must be folded as the stored words
// are in order to match them.
host::QueryOptions BoundDatabase::ForThisDatabase(host::QueryOptions options,
                                                  py::handle column_groups) const {
  options.word_case = options_.word_case;
  // The groups in the tool's --group form, so that both read them alike.
  sorv::ColumnGroups groups;
  // None leaves groups empty, which asks FieldGroups for its default, while an empty list becomes
  // the single entry "none". The lists [first, last] and [street, city] become "first,last" and
  // "street,city".
  if (!column_groups.is_none()) {
    if (PyUnicode_Check(column_groups.ptr()))
      throw InvalidType("column_groups must be a list of lists of column names, not " +
                        Describe(column_groups));
    for (py::handle group : column_groups) {
      if (PyUnicode_Check(group.ptr()))
        throw InvalidType("a column group is a list of column names, not " + Describe(group));
      std::string joined;
      for (py::handle name : group) {
        const std::string column = ColumnName(name);
        // A comma separates names in the joined form and "none" stands for no groups, so such a
        // column name would be misread.
        if (column.find(',') != std::string::npos || column == "none")
          RaiseInvalid("the column '" + column + "' cannot be grouped");
        joined += (joined.empty() ? "" : ",") + column;
      }
      groups.push_back(joined);
    }
    if (groups.empty()) groups.push_back("none");
  }
  try {
    options.field_groups = sorv::FieldGroups(table_.layout(), groups);
  } catch (const sorv::CliError& e) {
    RaiseInvalid(std::string("column_groups: ") + e.what());
  }
  // Checks the options once, before any search.
  host::Query(options).ToLibraryQuery();
  return options;
}

py::list BoundDatabase::Search(py::handle fields_or_text, const host::QueryOptions& options,
                              py::handle column_groups) {
  // Has to come before the shared lock: FinishAdded takes the same mutex exclusively, and asking
  // for that while sharing it would block this thread.
  FinishAdded();
  auto shared = LockReleasingGil<std::shared_lock<std::shared_mutex>>(mutex_);
  const host::Database& db = Live();

  host::Query query(ForThisDatabase(options, column_groups));
  if (PyUnicode_Check(fields_or_text.ptr())) {
    query.AddText(CellText(fields_or_text, "query"));
  } else if (PyMapping_Check(fields_or_text.ptr())) {
    for (auto [name, value] : py::dict(py::reinterpret_borrow<py::object>(fields_or_text))) {
      const std::string column = ColumnName(name);
      const auto field = table_.FieldOf(column);
      // A row of the records' own form may be given as it is: its key and
      // the columns kept but not searched are left out, as in match.
      if (!field && table_.ColumnOf(column) && !added_by_id_) continue;
      if (!field)
        RaiseInvalid("the database has no column '" + column + "'; its columns are " +
                     Describe(py::cast(table_.searched_names())));
      query.AddField(*field, CellText(value, "query column '" + column + "'"));
    }
  } else {
    throw InvalidType("a query is text or a mapping of column to text, not " +
                      Describe(fields_or_text));
  }
  host::Results results;
  {
    // No Python object is touched in this scope. The shared lock is kept to the end of the method,
    // because the rows read below must not change.
    py::gil_scoped_release release;
    results = db.Search(query);
  }

  const py::object hit_class = py::module_::import("pelk.hit").attr("Hit");
  const bool rows = table_.row_count() > 0;
  const sorv::RowStoreLayout& layout = table_.layout();
  py::list hits;
  std::vector<std::u16string> record_words;
  for (size_t i = 0; i < results.size(); ++i) {
    const host::Hit hit = results[i];
    // Rows are numbered from 1; an ID outside the kept rows gives a hit whose row is None.
    const bool has_row = rows && hit.record_id >= 1 && hit.record_id <= table_.row_count();
    py::list words;
    for (const host::MatchedWord& m : hit.matched) {
      py::object record_word = py::none();
      if (has_row) {
        record_words.clear();
        // A match carries the word's position in the field, so the stored text is split again with
        // the database's word case to count alike: position 1 in "anna lopez" is lopez. A position
        // past the end leaves None.
        host::SplitWords(table_.FieldText(hit.record_id, m.field_id), options_.word_case,
                         record_words);
        if (m.word_in_field < record_words.size())
          record_word = ToPython(record_words[m.word_in_field]);
      }
      words.append(py::make_tuple(ToPython(query.words()[m.query_word].text), record_word));
    }
    py::object row = py::none();
    if (has_row) {
      py::dict cells;
      for (uint32_t c = 0; c < layout.columns.size(); ++c)
        cells[py::str(layout.columns[c])] = py::str(std::string(table_.Cell(hit.record_id, c)));
      row = cells;
    }
    hits.append(hit_class(hit.record_id, ScoreOf(results.store()->GetResults()[i].GetScoreInt()),
                          words, row));
  }
  return hits;
}

py::dict BoundDatabase::Match(py::list names, py::list cells, unsigned threads,
                             const host::QueryOptions& options, py::handle column_groups) {
  if (threads == 0) RaiseInvalid("threads must be at least 1");
  FinishAdded();
  auto shared = LockReleasingGil<std::shared_lock<std::shared_mutex>>(mutex_);
  const host::Database& db = Live();
  const host::QueryOptions checked = ForThisDatabase(options, column_groups);

  // The frame's columns that the database searches, in the frame's order.
  MatchQueries queries;
  std::vector<std::pair<std::string, py::list>> used;
  // Columns the database does not search, such as the key, are passed over without an error, so a
  // frame that was added can also be matched as it is.
  for (size_t i = 0; i < py::len(names); ++i) {
    const std::string name = ColumnName(names[i]);
    if (const auto field = table_.FieldOf(name)) {
      queries.field_ids.push_back(*field);
      used.emplace_back(name, py::reinterpret_borrow<py::list>(cells[i]));
    }
  }
  if (used.empty())
    RaiseInvalid("the queries have none of the database's columns " +
                 Describe(py::cast(table_.searched_names())) + "; their columns are " +
                 Describe(names));
  queries.count = py::len(used[0].second);
  // Query after query: with two used columns, query 4 and column 1 land at 4 * 2 + 1 = 9.
  queries.cells.resize(queries.count * used.size());
  for (size_t f = 0; f < used.size(); ++f)
    for (uint64_t q = 0; q < queries.count; ++q)
      queries.cells[q * used.size() + f] =
          CellText(used[f].second[q], "queries: " + Place(used[f].first, q));

  std::vector<MatchRow> rows;
  {
    py::gil_scoped_release release;
    rows = MatchAll(db, queries, checked, threads);
  }

  const size_t n = rows.size();
  py::array_t<int64_t> query(n), rank(n);
  py::array_t<uint64_t> record_id(n);
  py::array_t<double> score(n);
  auto q = query.mutable_unchecked<1>();
  auto k = rank.mutable_unchecked<1>();
  auto id = record_id.mutable_unchecked<1>();
  auto s = score.mutable_unchecked<1>();
  const bool keys = table_.row_count() > 0;
  // A list made with a size starts with null slots, so the loop must set each index, with None
  // where there is no key.
  py::list record_key(keys ? n : 0);
  for (size_t i = 0; i < n; ++i) {
    const MatchRow& row = rows[i];
    q(i) = static_cast<int64_t>(row.query);
    k(i) = row.rank;
    id(i) = row.record_id;
    // Rank 0 marks a query without results; its score becomes NaN and its key None.
    s(i) = row.rank ? ScoreOf(row.score) : std::numeric_limits<double>::quiet_NaN();
    if (keys) {
      if (row.rank && row.record_id <= table_.row_count()) {
        const std::string_view key = table_.Key(row.record_id);
        // Bytes that are not valid UTF-8 become replacement characters, so one odd key does not
        // fail the whole match.
        record_key[i] = py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace"));
      } else {
        record_key[i] = py::none();
      }
    }
  }
  py::dict out;
  out["query"] = query;
  out["rank"] = rank;
  out["record_id"] = record_id;
  out["score"] = score;
  out["record_key"] = keys ? py::object(record_key) : py::object(py::none());
  return out;
}

}  // namespace pelkpy
