/*
 * Keeps a table's cells in one text buffer and moves them to and from the row file. Load and Save
 * go row by row through the reader and writer of sorv, and turn its CliError into the
 * BaseException code of the step that failed. Lookups by name are linear scans over the layout's
 * columns, and Cell finds its text through the array of cell ends that AppendRow extends.
 */
#include "python/src/record_table.h"

#include <filesystem>

#include "pelk/base.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/project.h"

namespace pelkpy {

RecordTable RecordTable::Load(const std::string& database_path) {
  sorv::ProjectRows rows;
  try {
    rows = sorv::LocateProjectRows(database_path);
  } catch (const sorv::CliError& e) {
    throw Pelk::BaseException(Pelk::eErrInvalidFilePath, e.what());
  }
  RecordTable table;
  try {
    const std::unique_ptr<sorv::RowStoreReader> reader = sorv::OpenProjectRows(database_path, rows);
    table.layout_ = reader->layout();
    const size_t columns = table.layout_.columns.size();
    std::vector<std::string> padded;
    for (uint64_t id = 1; id <= reader->size(); ++id) {
      padded = reader->Row(id);
      // The tool writes every cell; a shorter row is completed with
      // empty cells.
      padded.resize(columns);
      // Rows arrive in ascending ID from 1, so each lands at the position Cell computes from its
      // ID.
      table.AppendRow(padded);
    }
  } catch (const sorv::CliError& e) {
    throw Pelk::BaseException(Pelk::eErrFileRead, e.what());
  }
  return table;
}

uint32_t RecordTable::Save(const std::string& database_path) const {
  try {
    sorv::RowStoreWriter writer(database_path, layout_);
    std::vector<std::string> row(layout_.columns.size());
    for (uint64_t id = 1; id <= row_count(); ++id) {
      for (uint32_t c = 0; c < row.size(); ++c) row[c] = Cell(id, c);
      writer.Append(row);
    }
    return writer.Finish();
  } catch (const sorv::CliError& e) {
    throw Pelk::BaseException(Pelk::eErrFileWrite, e.what());
  }
}

void RecordTable::SetColumns(std::vector<std::string> columns, uint32_t key,
                             std::vector<uint32_t> searched, bool fold_case, bool disk_mode) {
  layout_.columns = std::move(columns);
  layout_.key_column = key;
  layout_.search_columns = std::move(searched);
  layout_.fold_case = fold_case;
  layout_.disk_mode = disk_mode;
}

std::vector<std::string> RecordTable::searched_names() const {
  std::vector<std::string> names;
  for (uint32_t c : layout_.search_columns) names.push_back(layout_.columns[c]);
  return names;
}

// Field IDs count positions in search_columns, not columns: with search_columns {2, 0}, column 0
// is field 2.
std::optional<uint32_t> RecordTable::FieldOf(std::string_view name) const {
  for (size_t i = 0; i < layout_.search_columns.size(); ++i)
    if (layout_.columns[layout_.search_columns[i]] == name) return static_cast<uint32_t>(i + 1);
  return std::nullopt;
}

std::optional<uint32_t> RecordTable::ColumnOf(std::string_view name) const {
  for (size_t i = 0; i < layout_.columns.size(); ++i)
    if (layout_.columns[i] == name) return static_cast<uint32_t>(i);
  return std::nullopt;
}

void RecordTable::AppendRow(std::span<const std::string> cells) {
  for (const std::string& cell : cells) {
    text_ += cell;
    cell_end_.push_back(text_.size());
  }
}

// With 3 columns, column 1 of record 2 is cell (2 - 1) * 3 + 1 = 4, running from cell_end_[3] to
// cell_end_[4]. The view points into text_, so a later AppendRow may invalidate it.
std::string_view RecordTable::Cell(uint64_t record_id, uint32_t column) const {
  const uint64_t i = (record_id - 1) * layout_.columns.size() + column;
  const uint64_t begin = i == 0 ? 0 : cell_end_[i - 1];
  return std::string_view(text_).substr(begin, cell_end_[i] - begin);
}

}  // namespace pelkpy
