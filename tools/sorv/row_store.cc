/*
 * Writes a table of text rows to one checksummed file and reads single rows back by number. The
 * writer streams a header and the rows to a temporary file, counting each row's offset as it goes;
 * Finish appends the offsets and the trailer, then renames the file after its checksum. The reader
 * verifies the checksum and the header once and loads the offsets, so that Row needs just the
 * bytes of one row. Library errors met in writing rows or parsing the file are turned into
 * CliError.
 */
#include "tools/sorv/row_store.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "tools/sorv/cli_error.h"

namespace sorv {
namespace {

constexpr char kMagic[8] = {'S', 'O', 'R', 'V', 'R', 'O', 'W', 'S'};
constexpr uint32_t kVersion = 1;

void WriteText(std::ostream* out, const std::string& s) {
  StreamHelper::WriteULong(out, static_cast<uint32_t>(s.size()));
  StreamHelper::WriteBytes(out, s.data(), s.size());
}

using Pelk::Sorv2::SectionReader;

std::string ReadText(SectionReader& section) {
  const uint32_t size = section.ULong();
  section.Require(size);
  std::string s(size, '\0');
  section.Bytes(s.data(), size);
  return s;
}

// What a library error met while reading the file says about it: a flag
// byte other than 0 or 1 (507), or else a file that ends too early.
std::string DamageOf(const Pelk::BaseException& e) {
  if (e.GetErrorId() == Pelk::Sorv2::SorvException::InconsistentState) {
    return "a flag is neither 0 nor 1";
  }
  return "truncated";
}

}  // namespace

// Pads the checksum to eight digits: 0x1a2b for project "p" gives "p.00001a2b.rows".
// RemoveOtherRowFiles relies on that fixed width. The buffer holds the eight digits and the
// closing null.
std::string RowStorePath(const std::string& project_path, uint32_t checksum) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", checksum);
  return project_path + "." + hex + ".rows";
}

std::string LegacyRowStorePath(const std::string& project_path) { return project_path + ".rows"; }

void RemoveOtherRowFiles(const std::string& project_path, uint32_t keep) {
  const std::filesystem::path project(project_path);
  const std::string prefix = project.filename().string() + ".";
  const std::string kept = std::filesystem::path(RowStorePath(project_path, keep)).filename();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(project.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const bool legacy = rest == "rows" || rest == "rows.tmp";
    // The rest must be eight lower-case hex digits and ".rows" (13 characters), or the same with
    // ".tmp" (17). For project "p", "p.0000abcd.rows" matches, while "p.x.0000abcd.rows", a row
    // file of project "p.x", leaves a rest of 15 characters and stays.
    const bool named = (rest.size() == 13 || rest.size() == 17) &&
                       rest.find_first_not_of("0123456789abcdef") == 8 &&
                       rest.compare(8, 5, ".rows") == 0 &&
                       (rest.size() == 13 || rest.compare(13, 4, ".tmp") == 0);
    if ((legacy || named) && name != kept) std::filesystem::remove(entry.path(), ec);
  }
}

RowStoreWriter::RowStoreWriter(const std::string& project_path, const RowStoreLayout& layout)
    : project_path_(project_path), temp_path_(LegacyRowStorePath(project_path) + ".tmp") {
  file_.open(temp_path_, std::ios::binary | std::ios::trunc);
  if (!file_) throw CliError("cannot write " + temp_path_ + " (the rows of the project)");
  // Everything written to out_ passes through summed_ into the file's buffer; a write made to
  // file_ directly would be missing from the checksum.
  summed_ = std::make_unique<Pelk::Sorv2::ChecksumWriter>(file_.rdbuf());
  out_ = std::make_unique<std::ostream>(summed_.get());
  try {
    StreamHelper::WriteBytes(out_.get(), kMagic, sizeof kMagic);
    StreamHelper::WriteULong(out_.get(), kVersion);
    StreamHelper::WriteULong(out_.get(), static_cast<uint32_t>(layout.columns.size()));
    for (const auto& c : layout.columns) WriteText(out_.get(), c);
    StreamHelper::WriteULong(out_.get(), layout.key_column);
    StreamHelper::WriteULong(out_.get(), static_cast<uint32_t>(layout.search_columns.size()));
    for (uint32_t c : layout.search_columns) StreamHelper::WriteULong(out_.get(), c);
    StreamHelper::WriteBool(out_.get(), layout.fold_case);
    StreamHelper::WriteBool(out_.get(), layout.disk_mode);
    // The header's length is where the first row starts. With columns "id" and "name" and one
    // searched column it is 8+4+4+6+8+4+4+4+1+1 = 44 bytes.
    offset_ = static_cast<uint64_t>(out_->tellp());
  } catch (const Pelk::BaseException&) {
    Failed();
  }
}

RowStoreWriter::~RowStoreWriter() {
  // finished_ is set after the rename, so an error at an earlier step of Finish still removes the
  // temporary file here.
  if (!finished_) {
    out_.reset();
    file_.close();
    std::remove(temp_path_.c_str());
  }
}

void RowStoreWriter::Failed() const {
  throw CliError("cannot write " + temp_path_ + " (the rows of the project): the disk may be full");
}

void RowStoreWriter::Append(const std::vector<std::string>& fields) {
  // The offset is noted before the row is written and then advanced by hand, in step with
  // WriteText: {"7", "Ann"} takes 4 + 5 + 7 = 16 bytes. After a failed write the count no longer
  // fits the file, so no further row may be appended.
  offsets_.push_back(offset_);
  try {
    StreamHelper::WriteULong(out_.get(), static_cast<uint32_t>(fields.size()));
    offset_ += 4;
    for (const auto& f : fields) {
      WriteText(out_.get(), f);
      offset_ += 4 + f.size();
    }
  } catch (const Pelk::BaseException&) {
    Failed();
  }
}

uint32_t RowStoreWriter::Finish() {
  const uint64_t table = offset_;
  try {
    StreamHelper::WriteUInt64s(out_.get(), offsets_);
    StreamHelper::WriteUInt64(out_.get(), offsets_.size());
    StreamHelper::WriteUInt64(out_.get(), table);
  } catch (const Pelk::BaseException&) {
    Failed();
  }
  out_->flush();
  if (!*out_ || !summed_->FinishWithTrailer()) Failed();
  const uint32_t checksum = summed_->Crc();
  file_.close();
  // Closing writes out what is still buffered, so a full disk may show up just here. The rename
  // waits for this check, which keeps an incomplete file from getting the final name.
  if (!file_) Failed();
  const std::string path = RowStorePath(project_path_, checksum);
  if (std::rename(temp_path_.c_str(), path.c_str()) != 0) Failed();
  finished_ = true;
  return checksum;
}

RowStoreReader::RowStoreReader(const std::string& path) : path_(path) {
  in_.open(path, std::ios::binary);
  if (!in_) throw CliError("cannot open " + path + " (the rows of the project)");
  try {
    Pelk::Sorv2::CheckedFile file;
    try {
      file = Pelk::Sorv2::VerifyFileChecksum(in_, path);
    } catch (const Pelk::Sorv2::SorvException&) {
      throw CliError("its checksum does not match its contents");
    }
    checksum_ = file.crc;
    // The row count and the table offset fill the last 16 bytes; with less content the unsigned
    // subtraction for table_end would wrap around.
    if (file.contentBytes < 16) throw CliError("truncated");
    SectionReader section = SectionReader::File(&in_);
    char magic[sizeof kMagic];
    section.Bytes(magic, sizeof magic);
    const uint32_t version = section.ULong();
    if (std::string_view(magic, sizeof magic) != std::string_view(kMagic, sizeof kMagic) ||
        version != kVersion)
      throw CliError("not a row file");
    uint32_t count = section.ULong();
    section.Require(uint64_t{count} * 4);
    for (uint32_t i = 0; i < count; ++i) layout_.columns.push_back(ReadText(section));
    layout_.key_column = section.ULong();
    count = section.ULong();
    section.Require(uint64_t{count} * 4);
    layout_.search_columns.resize(count);
    section.ULongs(layout_.search_columns);
    layout_.fold_case = section.Flag();
    layout_.disk_mode = section.Flag();
    if (layout_.key_column >= layout_.columns.size()) throw CliError("bad key column");
    for (uint32_t c : layout_.search_columns)
      if (c >= layout_.columns.size()) throw CliError("bad column");

    const uint64_t rows_start = static_cast<uint64_t>(in_.tellg());
    const uint64_t table_end = file.contentBytes - 16;
    section.Seek(table_end);
    const uint64_t rows = section.UInt64();
    const uint64_t table = section.UInt64();
    // The offset table fills the space up to the two counts exactly, and
    // every row starts between the header and the table.
    if (table < rows_start || table > table_end || (table_end - table) / 8 != rows ||
        (table_end - table) % 8 != 0)
      throw CliError("truncated");
    section.Seek(table);
    // The check above ties rows to the room in the file, so a damaged count cannot ask for a huge
    // allocation: table_end 984 and table 960 allow 24 / 8 = 3 rows.
    offsets_.resize(rows);
    section.UInt64s(offsets_);
    for (uint64_t offset : offsets_)
      if (offset < rows_start || offset >= table) throw CliError("bad row offset");
    rows_end_ = table;
  } catch (const CliError& e) {
    throw CliError(path + " is damaged (" + e.what() + ")");
  } catch (const Pelk::BaseException& e) {
    throw CliError(path + " is damaged (" + DamageOf(e) + ")");
  }
}

std::vector<std::string> RowStoreReader::Row(uint64_t id) {
  if (id == 0 || id > offsets_.size())
    throw CliError("record " + std::to_string(id) + " is not in " + path_);
  try {
    // A row ends where the next one starts (rows are written one after the
    // other); it is read in one piece and its cells parsed in memory, so a
    // row costs one read, and rows read in order cost no seek.
    const uint64_t begin = offsets_[id - 1];
    // With offsets 44 and 60 and rows_end_ 75, Row(1) reads 16 bytes; Row(2) then starts at
    // position_ and reads 15 without a seek.
    const uint64_t next = id < offsets_.size() ? offsets_[id] : rows_end_;
    // Opening the file checks the offsets for range but not for order. Where the next one is not
    // larger, the end of all rows bounds the read, so end - begin stays positive.
    const uint64_t end = next > begin ? next : rows_end_;
    if (position_ != begin) {
      SectionReader::File(&in_).Seek(begin);
    }
    // Marks the position as unknown until the read succeeds. 0 lies in the header and matches no
    // row, so the call after a failure seeks instead of relying on it.
    position_ = 0;
    std::string bytes(end - begin, '\0');
    SectionReader::File(&in_).Bytes(bytes.data(), bytes.size());
    position_ = end;
    std::istringstream row(std::move(bytes));
    SectionReader cells = SectionReader::File(&row);
    const uint32_t count = cells.ULong();
    // A row may have fewer fields than there are columns, which callers must allow for, but not
    // more.
    if (count > layout_.columns.size()) throw CliError("bad row");
    std::vector<std::string> fields;
    for (uint32_t i = 0; i < count; ++i) fields.push_back(ReadText(cells));
    return fields;
  } catch (const CliError& e) {
    throw CliError(path_ + " is damaged (" + e.what() + ")");
  } catch (const Pelk::BaseException&) {
    throw CliError(path_ + " is damaged (truncated)");
  }
}

}  // namespace sorv
