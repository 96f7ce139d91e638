// TextStore: every distinct word string of a module, once, by text ID.
//
// A string's text ID is its 0-based position in insertion order; IDs are
// dense and never change. The store works in one of two modes, fixed when
// it is loaded:
//   memory mode  every string is held as a TextItem;
//   disk mode    only the stream offset of every string record is held
//                (4 bytes per string); the characters are read from the
//                module's input stream, which the module owns and keeps
//                open while the store lives.
// A built store is in memory mode; a disk-mode store is read-only.
//
// Section layout: count N (4 bytes), then N records (2-byte length L, then
// L units), all little-endian.
//
// Callers pass only text IDs below GetSize(). Strings longer than 255 units
// are stored whole, but the accessors that report a length in 8 bits report
// its low 8 bits.
//
// Thread safety: built on one thread. Memory-mode reads may run in
// parallel; disk-mode reads seek the module stream and must not run in
// parallel with any other read of that stream.
#ifndef PELK_SORV2_STORAGE_TEXT_STORE_H_
#define PELK_SORV2_STORAGE_TEXT_STORE_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/storage/text_item.h"

namespace Pelk::Sorv2 {

class DataStore;

class PELK_SORV_API TextStore {
 public:
  TextStore();
  // An empty store, then Load(in, diskMode).
  TextStore(std::istream* in, bool diskMode);
  ~TextStore();

  // Copies hold their own strings; a disk-mode copy reads the same stream.
  TextStore(const TextStore&) = default;
  TextStore& operator=(const TextStore&) = default;

  // Appends a copy of the zero-terminated `s`; returns the number of
  // strings, that is the new text ID + 1. REQUIRES: memory mode.
  uint32_t Insert(const char16_t* s);
  // Appends an item allocated with new; the store takes ownership.
  uint32_t Insert(TextItem* item);

  uint32_t GetSize() const;
  bool IsDiskMode() const { return m_diskStream != nullptr; }

  // Memory mode: the full length; disk mode: the 8-bit length read from
  // the stream.
  uint32_t GetTextItemLen(uint32_t id) const;
  // Memory mode only: the stored buffer itself, not to be freed (null in
  // disk mode); *len = length in 8 bits.
  const char16_t* GetTextItemPtr(uint32_t id, unsigned char* len) const;
  // Both modes: a new zero-filled buffer of length + 1 units holding the
  // string, released by the caller with free(); *len = length in 8 bits.
  // A disk-mode string of length 0 gives null and leaves *len unchanged.
  char16_t* GetTextItemCopy(uint32_t id, unsigned char* len) const;
  // The same reading a disk-mode string through `in` instead of the
  // store's own stream, so that readers with streams of their own can read
  // at once. Raises 502 for a failed or short read.
  char16_t* GetTextItemCopy(std::istream* in, uint32_t id, unsigned char* len) const;

  // Writes the section. A disk-mode store copies its strings from its
  // stream. A failed write raises 501.
  void Save(std::ostream* out) const;
  // Reads the section; a count of 0 leaves the store as it was. Raises 502
  // for a failed or short read; after a failure the store holds the strings
  // read so far.
  void Load(std::istream* in, bool diskMode);

  // One line "tetxItem: <string> slen = <length> " on standard error.
  static void PrintTextItem(const TextItem* item);

 private:
  // The record data store reads disk-mode lengths while it fixates.
  friend class DataStore;

  // Seeks `in` to string `id` and returns the low 8 bits of its length.
  unsigned char GetTextItemLen(std::istream* in, uint32_t id) const;
  // Reads string `id` from `in` into a free()-able buffer; null for length
  // 0, which leaves *len unchanged. Raises 502 for a failed or short read.
  char16_t* GetTextItem(std::istream* in, uint32_t id, unsigned char* len) const;

  std::vector<TextItem> m_items;     // memory mode: index = text ID
  std::vector<uint32_t> m_offsets;   // disk mode: offset of each record
  std::istream* m_diskStream;        // disk mode; not owned
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_TEXT_STORE_H_
