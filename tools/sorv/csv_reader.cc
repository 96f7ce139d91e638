/*
 * Feeds libcsv one physical line at a time and queues the records that its callbacks put together.
 * Next takes records from that queue and calls Fill, which reads on until a record is complete or
 * the input ends. The constructor reads the header through Next as well, and an empty header_
 * tells Next that there is no field count to compare with yet.
 */
#include "tools/sorv/csv_reader.h"

#include <algorithm>
#include <filesystem>

#include "tools/sorv/cli_error.h"
#include "pelk/sorv2/foundations/utf8.h"

namespace sorv {

CsvReader::CsvReader(const std::string& path, char delimiter)
    : path_(path), delimiter_(delimiter) {
  in_.open(path, std::ios::binary);
  if (!in_) throw CliError("cannot open " + path);
  std::error_code ec;
  file_size_ = std::filesystem::file_size(path, ec);
  // Strict mode turns misplaced quotes into errors, and CSV_STRICT_FINI makes csv_fini report a
  // quoted field still open at the end of the file, which Fill relies on.
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0)
    throw CliError("out of memory while opening " + path);
  csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
  // The destructor does not run for a constructor that throws: the parser's
  // buffer is released here on every way out.
  try {
    std::vector<std::string> fields;
    if (!Next(fields)) throw CliError(path + ": the file is empty; a header line is needed");
    header_ = std::move(fields);
  } catch (...) {
    csv_free(&parser_);
    throw;
  }
}

CsvReader::~CsvReader() { csv_free(&parser_); }

size_t CsvReader::ColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < header_.size(); ++i)
    if (header_[i] == name) return i;
  std::string known;
  for (const auto& h : header_) known += (known.empty() ? "" : ", ") + h;
  throw CliError(path_ + ": no column \"" + name + "\"; the columns are: " + known +
                 DelimiterHint());
}

std::string CsvReader::DelimiterHint() const {
  if (header_.size() != 1) return std::string();
  char likely = 0;
  size_t most = 0;
  // For the header id;name;city read with a comma, the semicolon is found twice and is suggested.
  // On a tie the earlier character in this list wins.
  for (char c : {',', ';', '\t', '|'}) {
    const size_t n = std::count(header_line_.begin(), header_line_.end(), c);
    if (c != delimiter_ && n > most) {
      likely = c;
      most = n;
    }
  }
  if (!likely) return std::string();
  const std::string shown = likely == '\t' ? "\\t" : std::string(1, likely);
  return " (the header reads as one column; is the delimiter " + shown + "? use --delimiter \"" +
         shown + "\")";
}

void CsvReader::OnField(void* data, size_t len, void* self) {
  auto* r = static_cast<CsvReader*>(self);
  if (r->current_.empty() && r->current_line_ == 0) r->current_line_ = r->physical_line_;
  // The bytes are copied because libcsv reuses its buffer for the next field.
  r->current_.emplace_back(static_cast<const char*>(data), len);
}

void CsvReader::OnRecordEnd(int, void* self) {
  auto* r = static_cast<CsvReader*>(self);
  const uint64_t line = r->current_line_ ? r->current_line_ : r->physical_line_;
  r->pending_.push_back(Record{std::move(r->current_), line});
  // A moved-from vector has no guaranteed content, and OnField depends on current_ being empty
  // when a record starts.
  r->current_.clear();
  r->current_line_ = 0;
}

void CsvReader::Fail(uint64_t line, const std::string& what) const {
  throw CliError(path_ + ":" + std::to_string(line) + ": " + what);
}

bool CsvReader::Fill() {
  std::string line;
  // One line may complete no record, as when a quoted field runs over several lines, so reading
  // goes on until something is queued.
  while (pending_.empty()) {
    if (finished_) return false;
    if (!std::getline(in_, line)) {
      // The flag is set before the parser is flushed. The loop then tests the queue once more, so
      // a record delivered by csv_fini is still returned before the end is reported.
      finished_ = true;
      if (csv_fini(&parser_, OnField, OnRecordEnd, this) != 0)
        Fail(current_line_ ? current_line_ : physical_line_,
             "malformed CSV line (a quoted field is not closed)");
      continue;
    }
    ++physical_line_;
    bytes_read_ += line.size() + 1;
    if (physical_line_ == 1) {
      // The mark is removed before the line is parsed or kept; otherwise it would become part of
      // the first column's name.
      if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      header_line_ = line;
    }
    if (line.find('\0') != std::string::npos)
      Fail(physical_line_, "a NUL byte (is the file binary, or UTF-16 text?)");
    // getline dropped the line break, which the parser needs to end a record or to keep inside a
    // quoted field.
    line.push_back('\n');
    // csv_parse stops early on an error, so a count below the line's length means failure.
    if (csv_parse(&parser_, line.data(), line.size(), OnField, OnRecordEnd, this) != line.size())
      Fail(physical_line_, std::string("malformed CSV line (") +
                               csv_strerror(csv_error(&parser_)) + ")");
  }
  return true;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
  for (;;) {
    if (!Fill()) return false;
    Record rec = std::move(pending_.front());
    pending_.pop_front();
    // libcsv reports a blank line as a record of no fields.
    if (rec.fields.empty()) continue;
    record_line_ = rec.line;
    for (const auto& f : rec.fields)
      if (!Pelk::Sorv2::IsValidUtf8(f)) Fail(rec.line, "invalid UTF-8");
    if (!header_.empty() && rec.fields.size() != header_.size())
      Fail(rec.line, "malformed CSV line: " + std::to_string(rec.fields.size()) +
                         " fields where the header has " + std::to_string(header_.size()));
    fields = std::move(rec.fields);
    return true;
  }
}

}  // namespace sorv
