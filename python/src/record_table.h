// RecordTable: the columns of a Python-side database and the rows its
// records were built from, so that hits can show them.
//
// The columns are those of the first frame (or of the first add(), whose
// key column is "record_id"); the searched ones are the database's fields,
// field ID i + 1 being searched column i. Rows are kept for records added
// from frames: row r (1-based) belongs to record ID r. All cells of all rows
// live in one text buffer with the end of every cell in a second array, so a
// million rows cost their text and eight bytes a cell.
//
// The table is saved as the tool's row file beside the database file, so
// `sorv` opens databases made in Python and Python opens the tool's
// projects.
//
// Thread safety: const members may be called from several threads at once;
// changes need one thread and no reader.
#ifndef PELK_PYTHON_RECORD_TABLE_H_
#define PELK_PYTHON_RECORD_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sorv/row_store.h"

namespace pelkpy {

class RecordTable {
 public:
  RecordTable() = default;
  // The table of the database at `database_path`, read from its row file.
  // Raises BaseException 3 when there is none, 2004 when it is damaged.
  static RecordTable Load(const std::string& database_path);
  // Writes the row file of the database at `database_path` under the name
  // its checksum gives (sorv::RowStorePath), which it returns; the database
  // file names that checksum (sorv::RowsHostData), so it is saved after.
  uint32_t Save(const std::string& database_path) const;

  bool has_columns() const { return !layout_.columns.empty(); }
  // REQUIRES: !has_columns(). `searched` index into `columns`, `key` too.
  void SetColumns(std::vector<std::string> columns, uint32_t key,
                  std::vector<uint32_t> searched, bool fold_case, bool disk_mode);

  const sorv::RowStoreLayout& layout() const { return layout_; }
  const std::string& key_name() const { return layout_.columns[layout_.key_column]; }
  // The names of the searched columns, in field order.
  std::vector<std::string> searched_names() const;
  // Field ID of the searched column `name`, or nothing.
  std::optional<uint32_t> FieldOf(std::string_view name) const;
  // Index into layout().columns of the column `name`, or nothing.
  std::optional<uint32_t> ColumnOf(std::string_view name) const;

  uint64_t row_count() const {
    return layout_.columns.empty() ? 0 : cell_end_.size() / layout_.columns.size();
  }
  // Appends a row with one cell per column; it belongs to record ID
  // row_count() afterwards.
  void AppendRow(std::span<const std::string> cells);

  // REQUIRES: 1 <= record_id <= row_count().
  std::string_view Cell(uint64_t record_id, uint32_t column) const;
  std::string_view Key(uint64_t record_id) const { return Cell(record_id, layout_.key_column); }
  // The text of field `field_id` of the record.
  std::string_view FieldText(uint64_t record_id, uint32_t field_id) const {
    return Cell(record_id, layout_.search_columns[field_id - 1]);
  }

 private:
  sorv::RowStoreLayout layout_;
  std::string text_;               // every cell, row after row
  std::vector<uint64_t> cell_end_;  // end of each cell in text_
};

}  // namespace pelkpy

#endif  // PELK_PYTHON_RECORD_TABLE_H_
