// The rows of a project's source CSV, kept in a file beside the project so
// that search results can show the original rows and their key column.
//
// File layout (little-endian): "SORVROWS" and version 1 (u32); the column
// names of the source (u32 count, each u32 length + UTF-8 bytes); the key
// column index (u32); the indexes of the searched columns (u32 count, u32
// each); the case folding and disk mode flags (u8 each); the rows (each u32 field count, each
// field u32 length + bytes); then the offset of every row (u64 each), the row
// count (u64) and the offset of that table (u64) at the very end.
//
// RowStoreWriter appends rows while a project is built; RowStoreReader opens
// a finished file and fetches rows by record ID (1-based row number) without
// reading the others. Neither is thread-safe.
#ifndef SORV_TOOLS_ROW_STORE_H_
#define SORV_TOOLS_ROW_STORE_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace sorv {

struct RowStoreLayout {
  std::vector<std::string> columns;      // every column of the source
  uint32_t key_column = 0;               // index into columns
  std::vector<uint32_t> search_columns;  // field ID i + 1 is columns[search_columns[i]]
  bool fold_case = true;                 // words were lower-cased before insertion
  bool disk_mode = false;                // the project keeps its modules in module files
};

class RowStoreWriter {
 public:
  RowStoreWriter(const std::string& path, const RowStoreLayout& layout);
  RowStoreWriter(const RowStoreWriter&) = delete;
  RowStoreWriter& operator=(const RowStoreWriter&) = delete;

  void Append(const std::vector<std::string>& fields);

  // Writes the offset table and renames the temporary file over `path`.
  void Finish();

 private:
  std::string path_;
  std::string temp_path_;
  std::ofstream out_;
  uint64_t offset_ = 0;  // where the next row starts; asking the stream costs a system call
  std::vector<uint64_t> offsets_;
};

class RowStoreReader {
 public:
  // Raises CliError when the file is missing or not a row file.
  explicit RowStoreReader(const std::string& path);
  RowStoreReader(const RowStoreReader&) = delete;
  RowStoreReader& operator=(const RowStoreReader&) = delete;

  const RowStoreLayout& layout() const { return layout_; }
  uint64_t size() const { return offsets_.size(); }

  // Row of record ID `id` (1-based); raises CliError for an unknown ID.
  std::vector<std::string> Row(uint64_t id);

 private:
  std::string path_;
  std::ifstream in_;
  RowStoreLayout layout_;
  std::vector<uint64_t> offsets_;
};

// The row file that belongs to a project file.
std::string RowStorePath(const std::string& project_path);

}  // namespace sorv

#endif  // SORV_TOOLS_ROW_STORE_H_
