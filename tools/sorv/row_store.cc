#include "tools/sorv/row_store.h"

#include <cstdio>

#include "pelk/base.h"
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

std::string ReadText(std::istream* in) {
  uint32_t size;
  StreamHelper::ReadULong(in, size);
  if (size > StreamHelper::BytesLeft(in)) throw CliError("truncated");
  std::string s(size, '\0');
  StreamHelper::ReadBytes(in, s.data(), size);
  return s;
}

}  // namespace

std::string RowStorePath(const std::string& project_path) { return project_path + ".rows"; }

RowStoreWriter::RowStoreWriter(const std::string& path, const RowStoreLayout& layout)
    : path_(path), temp_path_(path + ".tmp") {
  out_.open(temp_path_, std::ios::binary | std::ios::trunc);
  if (!out_) throw CliError("cannot write " + temp_path_);
  StreamHelper::WriteBytes(&out_, kMagic, sizeof kMagic);
  StreamHelper::WriteULong(&out_, kVersion);
  StreamHelper::WriteULong(&out_, static_cast<uint32_t>(layout.columns.size()));
  for (const auto& c : layout.columns) WriteText(&out_, c);
  StreamHelper::WriteULong(&out_, layout.key_column);
  StreamHelper::WriteULong(&out_, static_cast<uint32_t>(layout.search_columns.size()));
  for (uint32_t c : layout.search_columns) StreamHelper::WriteULong(&out_, c);
  StreamHelper::WriteBool(&out_, layout.fold_case);
  StreamHelper::WriteBool(&out_, layout.disk_mode);
  offset_ = static_cast<uint64_t>(out_.tellp());
}

void RowStoreWriter::Append(const std::vector<std::string>& fields) {
  offsets_.push_back(offset_);
  StreamHelper::WriteULong(&out_, static_cast<uint32_t>(fields.size()));
  offset_ += 4;
  for (const auto& f : fields) {
    WriteText(&out_, f);
    offset_ += 4 + f.size();
  }
}

void RowStoreWriter::Finish() {
  const uint64_t table = offset_;
  StreamHelper::WriteUInt64s(&out_, offsets_);
  StreamHelper::WriteUInt64(&out_, offsets_.size());
  StreamHelper::WriteUInt64(&out_, table);
  out_.close();
  if (!out_) throw CliError("cannot write " + temp_path_);
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
    throw CliError("cannot replace " + path_);
}

RowStoreReader::RowStoreReader(const std::string& path) : path_(path) {
  in_.open(path, std::ios::binary);
  if (!in_) throw CliError("cannot open " + path + " (the rows of the project)");
  try {
    char magic[sizeof kMagic];
    StreamHelper::ReadBytes(&in_, magic, sizeof magic);
    uint32_t version;
    StreamHelper::ReadULong(&in_, version);
    if (std::string_view(magic, sizeof magic) != std::string_view(kMagic, sizeof kMagic) ||
        version != kVersion)
      throw CliError("not a row file");
    uint32_t count;
    StreamHelper::ReadULong(&in_, count);
    if (count > StreamHelper::BytesLeft(&in_) / 4) throw CliError("truncated");
    for (uint32_t i = 0; i < count; ++i) layout_.columns.push_back(ReadText(&in_));
    StreamHelper::ReadULong(&in_, layout_.key_column);
    StreamHelper::ReadULong(&in_, count);
    if (count > StreamHelper::BytesLeft(&in_) / 4) throw CliError("truncated");
    layout_.search_columns.resize(count);
    StreamHelper::ReadULongs(&in_, layout_.search_columns);
    StreamHelper::ReadBool(&in_, layout_.fold_case);
    StreamHelper::ReadBool(&in_, layout_.disk_mode);
    if (layout_.key_column >= layout_.columns.size()) throw CliError("bad key column");
    for (uint32_t c : layout_.search_columns)
      if (c >= layout_.columns.size()) throw CliError("bad column");

    in_.seekg(-16, std::ios::end);
    uint64_t rows, table;
    StreamHelper::ReadUInt64(&in_, rows);
    StreamHelper::ReadUInt64(&in_, table);
    in_.seekg(static_cast<std::streamoff>(table));
    if (!in_ || rows > StreamHelper::BytesLeft(&in_) / 8) throw CliError("truncated");
    offsets_.resize(rows);
    StreamHelper::ReadUInt64s(&in_, offsets_);
  } catch (const CliError& e) {
    throw CliError(path + " is damaged (" + e.what() + ")");
  } catch (const Pelk::BaseException&) {
    throw CliError(path + " is damaged (truncated)");
  }
}

std::vector<std::string> RowStoreReader::Row(uint64_t id) {
  if (id == 0 || id > offsets_.size())
    throw CliError("record " + std::to_string(id) + " is not in " + path_);
  try {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offsets_[id - 1]));
    uint32_t count;
    StreamHelper::ReadULong(&in_, count);
    if (count > layout_.columns.size()) throw CliError("bad row");
    std::vector<std::string> fields;
    for (uint32_t i = 0; i < count; ++i) fields.push_back(ReadText(&in_));
    return fields;
  } catch (const CliError& e) {
    throw CliError(path_ + " is damaged (" + e.what() + ")");
  } catch (const Pelk::BaseException&) {
    throw CliError(path_ + " is damaged (truncated)");
  }
}

}  // namespace sorv
