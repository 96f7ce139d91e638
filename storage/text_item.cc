/*
 * Owns one zero-terminated UTF-16 string in a calloc block and moves it to and from records made
 * of a 16-bit unit count followed by the units. The length is not stored: each request for it
 * counts up to the first zero unit. A null m_str counts as length 0, and it is also what loading
 * an empty record leaves behind.
 */
#include "pelk/sorv2/storage/text_item.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

namespace {

uint32_t UnitsOf(const char16_t* s) {
  if (s == nullptr) return 0;
  uint32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

char16_t* CopyUnits(const char16_t* s, uint32_t len) {
  // The extra unit stays zero from calloc and is the terminator that UnitsOf looks for.
  char16_t* copy = CallocOr5<char16_t>(size_t{len} + 1);
  if (len > 0) std::memcpy(copy, s, size_t{len} * sizeof(char16_t));
  return copy;
}

}  // namespace

TextItem::TextItem() : m_str(nullptr) {}

TextItem::TextItem(const char16_t* s) : m_str(nullptr) {
  if (s != nullptr) m_str = CopyUnits(s, UnitsOf(s));
}

TextItem::TextItem(std::istream* in) : m_str(nullptr) {
  SectionReader section = SectionReader::Store(in);
  const uint16_t len = section.UShort();
  if (len == 0) return;
  // The destructor does not run when a constructor throws, so this owner frees the buffer if
  // reading the units fails.
  MallocPtr<char16_t> str(CallocOr5<char16_t>(size_t{len} + 1));
  section.Units(std::span<char16_t>(str.get(), len));
  m_str = str.release();
}

TextItem::~TextItem() { std::free(m_str); }

TextItem::TextItem(const TextItem& other) : m_str(nullptr) {
  if (other.m_str != nullptr) m_str = CopyUnits(other.m_str, other.GetStrLen());
}

TextItem& TextItem::operator=(const TextItem& other) {
  // The copy is complete before the move assignment frees the old buffer, so a failed allocation
  // leaves this item unchanged.
  if (this != &other) *this = TextItem(other);
  return *this;
}

TextItem::TextItem(TextItem&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }

TextItem& TextItem::operator=(TextItem&& other) noexcept {
  if (this != &other) {
    std::free(m_str);
    m_str = other.m_str;
    other.m_str = nullptr;
  }
  return *this;
}

uint32_t TextItem::GetStrLen() const { return UnitsOf(m_str); }

const char16_t* TextItem::GetStrPtr(uint16_t* len) const {
  *len = static_cast<uint16_t>(GetStrLen());
  return m_str;
}

char16_t* TextItem::GetStrCopy(uint16_t* len) const {
  const uint32_t n = GetStrLen();
  *len = static_cast<uint16_t>(n);
  // The caller gets its own block to release with free(); a null m_str still yields a block
  // holding just the terminator.
  return CopyUnits(m_str, n);
}

char16_t* TextItem::GetStr(std::istream* in, uint16_t* len) const {
  return TextItem(in).GetStrCopy(len);
}

// The record's 2-byte length cannot describe a longer string; writing its
// low 16 bits would misplace every record after it.
constexpr uint32_t kMaxRecordUnits = 0xFFFF;

bool TextItem::Save(std::ostream* out) const {
  const uint32_t n = GetStrLen();
  if (n > kMaxRecordUnits) throw SorvException(SorvException::DiskWriteError);
  StoreIO::WriteUShort(out, static_cast<uint16_t>(n));
  if (n > 0) StoreIO::WriteUnits(out, std::u16string_view(m_str, n));
  // False is the result of a successful save; a string too long for the record throws before
  // anything is written.
  return false;
}

bool TextItem::Save(FILE* f) const {
  const uint32_t n = GetStrLen();
  if (n > kMaxRecordUnits) throw SorvException(SorvException::DiskWriteError);
  // The low byte goes first: 300 units give the bytes 0x2C, 0x01.
  const uint8_t len[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  if (std::fwrite(len, sizeof len, 1, f) != 1) {
    throw SorvException(SorvException::DiskWriteError);
  }
  // fwrite returns 0 for a zero-sized element, so without the n > 0 test an empty string would be
  // taken for a write error.
  if (n > 0 && std::fwrite(m_str, n * sizeof(char16_t), 1, f) != 1) {
    throw SorvException(SorvException::DiskWriteError);
  }
  return false;
}

}  // namespace Pelk::Sorv2
