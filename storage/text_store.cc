/*
 * Keeps a numbered list of strings, either loaded as TextItem objects or left in the input stream
 * with only their offsets held in memory. Load picks the mode and fills m_items or m_offsets; the
 * accessors then index whichever applies by a zero-based id. In disk mode each access seeks the
 * stream and reads the record again, so it moves the position of a stream shared with other code.
 * Save writes the same count-and-records layout in both modes, which Load can read back.
 */
#include "pelk/sorv2/storage/text_store.h"

#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "foundations/huge_pages.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/foundations/utf8.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

namespace {

// Every string record takes at least its 2-byte length.
constexpr uint64_t kMinRecordBytes = 2;

}  // namespace

TextStore::TextStore() : m_diskStream(nullptr) {}

// m_diskStream has to be null beforehand, because Load returns without setting it when the count
// is zero.
TextStore::TextStore(std::istream* in, bool diskMode) : m_diskStream(nullptr) {
  Load(in, diskMode);
}

TextStore::~TextStore() = default;

uint32_t TextStore::Insert(const char16_t* s) {
  m_items.emplace_back(s);
  // The result is the new count, one more than the index of the string just added: the first
  // insertion returns 1 for id 0.
  return static_cast<uint32_t>(m_items.size());
}

// Takes over an item created with new: its buffer moves into the list and the emptied object is
// deleted, so the caller must not use the pointer again.
uint32_t TextStore::Insert(TextItem* item) {
  m_items.push_back(std::move(*item));
  delete item;
  return static_cast<uint32_t>(m_items.size());
}

uint32_t TextStore::GetSize() const {
  return static_cast<uint32_t>(m_items.empty() ? m_offsets.size() : m_items.size());
}

uint32_t TextStore::GetTextItemLen(uint32_t id) const {
  if (IsDiskMode()) return GetTextItemLen(m_diskStream, id);
  return m_items[id].GetStrLen();
}

const char16_t* TextStore::GetTextItemPtr(uint32_t id, unsigned char* len) const {
  if (IsDiskMode()) {
    *len = 0;
    // No string is held in memory in disk mode, so there is nothing to point to; GetTextItemCopy
    // reads it instead.
    return nullptr;
  }
  uint16_t n = 0;
  const char16_t* s = m_items[id].GetStrPtr(&n);
  *len = static_cast<unsigned char>(n);
  return s;
}

char16_t* TextStore::GetTextItemCopy(uint32_t id, unsigned char* len) const {
  if (IsDiskMode()) return GetTextItem(m_diskStream, id, len);
  uint16_t n = 0;
  char16_t* copy = m_items[id].GetStrCopy(&n);
  *len = static_cast<unsigned char>(n);
  return copy;
}

char16_t* TextStore::GetTextItemCopy(std::istream* in, uint32_t id, unsigned char* len) const {
  // The given stream matters only in disk mode, where it must hold the same data at the same
  // offsets as the one that was loaded.
  return IsDiskMode() ? GetTextItem(in, id, len) : GetTextItemCopy(id, len);
}

unsigned char TextStore::GetTextItemLen(std::istream* in, uint32_t id) const {
  // The length reports the file error, the positioning the store's.
  SectionReader::Store(in).Seek(m_offsets[id]);
  return static_cast<unsigned char>(SectionReader::File(in).UShort());
}

char16_t* TextStore::GetTextItem(std::istream* in, uint32_t id, unsigned char* len) const {
  SectionReader section = SectionReader::Store(in);
  section.Seek(m_offsets[id]);
  const uint16_t n = SectionReader::File(in).UShort();
  // An empty string has no buffer; *len is left as the caller had it.
  if (n == 0) return nullptr;
  // The buffer stays owned here until release(), so a failed read of the units does not leak it;
  // the caller then frees it with free().
  MallocPtr<char16_t> str(CallocOr5<char16_t>(size_t{n} + 1));
  section.Units(std::span<char16_t>(str.get(), n));
  *len = static_cast<unsigned char>(n);
  return str.release();
}

void TextStore::Save(std::ostream* out) const {
  StoreIO::WriteULong(out, GetSize());
  if (!IsDiskMode()) {
    for (const TextItem& item : m_items) item.Save(out);
    return;
  }
  for (uint32_t id = 0; id < m_offsets.size(); ++id) {
    SectionReader::Store(m_diskStream).Seek(m_offsets[id]);
    // A temporary item reads each record in full before writing it, so only one string at a time
    // is in memory.
    TextItem(m_diskStream).Save(out);
  }
}

void TextStore::Load(std::istream* in, bool diskMode) {
  SectionReader section = SectionReader::Store(in);
  const uint32_t count = section.ULong();
  if (count == 0) return;
  // Checked before the count sizes any container: a count of 1000 needs at least 2000 bytes to
  // follow.
  section.Require(uint64_t{count} * kMinRecordBytes);
  m_items.clear();
  m_offsets.clear();
  // Only the pointer is kept, so in disk mode the stream must outlive the store.
  m_diskStream = diskMode ? in : nullptr;
  if (!diskMode) {
    m_items = HugePageVector<TextItem>(count);
    for (uint32_t i = 0; i < count; ++i) m_items.emplace_back(in);
    return;
  }
  // The section is read once, record by record, to find every offset; the
  // stream is left at the end of the section like in memory mode.
  m_offsets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Taken before the length is read, so the offset points at the length field. A record at 100
    // with 3 units puts the next one at 100 + 2 + 6 = 108.
    const uint32_t at = section.Tell32();
    const uint16_t len = section.UShort();
    section.Skip(uint64_t{len} * sizeof(char16_t));
    m_offsets.push_back(at);
  }
}

void TextStore::PrintTextItem(const TextItem* item) {
  uint16_t len = 0;
  const char16_t* s = item->GetStrPtr(&len);
  // An item without a buffer gives a null pointer with length 0, which still forms a valid empty
  // view.
  std::fprintf(stderr, "tetxItem: %s slen = %u \n", Utf16ToUtf8(std::u16string_view(s, len)).c_str(), unsigned{len});
}

}  // namespace Pelk::Sorv2
