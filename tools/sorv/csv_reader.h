// Reads a CSV file record by record with libcsv: RFC 4180 quoting, a
// settable delimiter, and blanks around unquoted fields dropped (so that
// files separated by ", " read as they are). The first record is the header;
// a UTF-8 byte-order mark before it is skipped.
//
// Every record must have as many fields as the header; a record that does
// not, a malformed quote, a NUL byte and invalid UTF-8 raise CliError naming
// the file and the line where the record began. Not thread-safe; one reader
// per file.
#ifndef SORV_TOOLS_CSV_READER_H_
#define SORV_TOOLS_CSV_READER_H_

#include <csv.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace sorv {

class CsvReader {
 public:
  // Opens `path` and reads its header. Raises CliError when the file cannot
  // be opened or has no header.
  CsvReader(const std::string& path, char delimiter);
  ~CsvReader();

  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  const std::vector<std::string>& header() const { return header_; }

  // Index of the header column `name`; raises CliError listing the columns
  // there are when it is absent.
  size_t ColumnIndex(const std::string& name) const;

  // When the header is one column although its line holds another common
  // delimiter, a sentence naming that delimiter as the likely one (to add to
  // an error about columns); otherwise empty.
  std::string DelimiterHint() const;

  // Reads the next record into `fields`; false at the end of the file.
  bool Next(std::vector<std::string>& fields);

  // Line (1-based) on which the record last returned by Next began.
  uint64_t line() const { return record_line_; }

  // Bytes of the file consumed so far, for progress reports.
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t file_size() const { return file_size_; }
  // Share of the file consumed (0..1), or -1 when its size is unknown.
  double fraction_read() const {
    return file_size_ ? static_cast<double>(bytes_read_) / file_size_ : -1.0;
  }

  const std::string& path() const { return path_; }

 private:
  struct Record {
    std::vector<std::string> fields;
    uint64_t line;
  };

  static void OnField(void* data, size_t len, void* self);
  static void OnRecordEnd(int terminator, void* self);

  bool Fill();  // parses more input into pending_; false at the end
  [[noreturn]] void Fail(uint64_t line, const std::string& what) const;

  std::string path_;
  std::ifstream in_;
  csv_parser parser_;
  char delimiter_;
  std::string header_line_;  // the first line as read, for DelimiterHint
  std::vector<std::string> header_;
  std::vector<std::string> current_;
  uint64_t current_line_ = 0;  // line on which current_ began, 0 before its first field
  std::deque<Record> pending_;
  uint64_t physical_line_ = 0;
  uint64_t record_line_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t file_size_ = 0;
  bool finished_ = false;
};

}  // namespace sorv

#endif  // SORV_TOOLS_CSV_READER_H_
