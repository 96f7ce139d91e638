// The rows of a project's source CSV, kept in a file beside the project so
// that search results can show the original rows and their key column.
//
// File layout (little-endian): "SORVROWS" and version 1 (u32); the column
// names of the source (u32 count, each u32 length + UTF-8 bytes); the key
// column index (u32); the indexes of the searched columns (u32 count, u32
// each); the case folding and disk mode flags (u8 each); the rows (each u32 field count, each
// field u32 length + bytes); then the offset of every row (u64 each), the row
// count (u64) and the offset of that table (u64); then the library's
// checksum trailer (pelk/sorv2/foundations/checksum.h).
//
// A project's row file is named by its checksum, which the project file
// records (see project.h): a new build never writes over the row file of
// the project it replaces.
//
// RowStoreWriter appends rows while a project is built; RowStoreReader opens
// a finished file, verifies its checksum and fetches rows by record ID
// (1-based row number) without reading the others. Neither is thread-safe.
#ifndef SORV_TOOLS_ROW_STORE_H_
#define SORV_TOOLS_ROW_STORE_H_

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pelk/sorv2/foundations/checksum.h"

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
  // Writes to a temporary file beside `project_path`; a writer destroyed
  // before Finish completed removes it.
  RowStoreWriter(const std::string& project_path, const RowStoreLayout& layout);
  ~RowStoreWriter();
  RowStoreWriter(const RowStoreWriter&) = delete;
  RowStoreWriter& operator=(const RowStoreWriter&) = delete;

  void Append(const std::vector<std::string>& fields);

  // Writes the offset table and the trailer and renames the temporary file
  // to RowStorePath(project_path, checksum). Returns the checksum.
  uint32_t Finish();

 private:
  [[noreturn]] void Failed() const;
  void Check() const;

  std::string project_path_;
  std::string temp_path_;
  std::ofstream file_;
  std::unique_ptr<Pelk::Sorv2::ChecksumWriter> summed_;
  std::unique_ptr<std::ostream> out_;
  uint64_t offset_ = 0;  // where the next row starts; asking the stream costs a system call
  std::vector<uint64_t> offsets_;
  bool finished_ = false;
};

class RowStoreReader {
 public:
  // Raises CliError when the file is missing or not a row file.
  explicit RowStoreReader(const std::string& path);
  RowStoreReader(const RowStoreReader&) = delete;
  RowStoreReader& operator=(const RowStoreReader&) = delete;

  const RowStoreLayout& layout() const { return layout_; }
  uint64_t size() const { return offsets_.size(); }
  // The CRC-32C of the file's contents (the one its name carries).
  uint32_t checksum() const { return checksum_; }

  // Row of record ID `id` (1-based); raises CliError for an unknown ID.
  std::vector<std::string> Row(uint64_t id);

 private:
  std::string path_;
  std::ifstream in_;
  RowStoreLayout layout_;
  std::vector<uint64_t> offsets_;
  uint64_t rows_end_ = 0;  // where the offset table, which follows the rows, starts
  uint64_t position_ = 0;  // of in_ after the last row read; 0: not known
  uint32_t checksum_ = 0;
};

// The row file of the project file `project_path` whose rows have the
// checksum `checksum`: <project>.<8 hex digits>.rows.
std::string RowStorePath(const std::string& project_path, uint32_t checksum);
// The row file of a project written before row files carried checksums.
std::string LegacyRowStorePath(const std::string& project_path);
// Removes the row files of the project but the one named by `keep`, and
// temporary ones.
void RemoveOtherRowFiles(const std::string& project_path, uint32_t keep);

}  // namespace sorv

#endif  // SORV_TOOLS_ROW_STORE_H_
