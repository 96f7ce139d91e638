// MemBank: the rows of one string length of the approximate engine, as a
// bit matrix stored column by column.
//
// Bit r % 64 of word r / 64 of column c is 1 when row r holds code c; the
// last column marks deleted rows, which queries skip and saving leaves out.
// All columns live in one block, column c at c * stride, so a query streams
// each column it needs from memory. The stride is the word count rounded up
// to whole blocks of kLanes words (one cache line per column), which lets a
// query handle kLanes words per step without a tail case; the padding words
// stay zero. The word count itself is what the stream section records.
//
// Invariants: rows <= wordCount * 64; no bit is set at rows >= rows; ids has
// wordCount * 64 entries and entries at rows >= rows are 0.
//
// Thread safety: const members may run in any number of threads at once;
// everything else needs exclusive access.
#ifndef PELK_SORV2_MATCHING_MEM_BANK_H_
#define PELK_SORV2_MATCHING_MEM_BANK_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace Pelk::Sorv2 {

template <typename W>
class MemBank {
 public:
  static constexpr uint32_t kBitsPerWord = sizeof(W) * 8;
  static constexpr uint32_t kBytesPerWord = sizeof(W);
  static constexpr uint32_t kShift = 6;
  static constexpr uint32_t kMask = kBitsPerWord - 1;
  static constexpr uint32_t kLanes = 8;
  static constexpr uint32_t kInitialWords = 8;  // 512 rows

  // An empty bank of `columnCount` columns with room for `wordCount` words
  // of rows.
  MemBank(uint32_t columnCount, uint32_t wordCount, uint8_t tag);

  MemBank(const MemBank&) = delete;
  MemBank& operator=(const MemBank&) = delete;

  uint32_t GetColumnCount() const { return m_columnCount; }
  uint32_t GetRowCount() const { return m_rowCount; }
  uint32_t GetWordCount() const { return m_wordCount; }
  uint32_t GetCapacity() const { return m_wordCount * kBitsPerWord; }
  uint8_t GetTag() const { return m_tag; }
  size_t GetMemoryBytes() const {
    return m_words.capacity() * sizeof(W) + m_ids.capacity() * sizeof(uint32_t);
  }

  // Column c, GetStride() words of which the first GetWordCount() hold rows.
  const W* Column(uint32_t c) const { return m_words.data() + size_t{c} * m_stride; }
  uint32_t GetStride() const { return m_stride; }
  uint32_t GetDeletionColumn() const { return m_columnCount - 1; }
  const uint32_t* GetIds() const { return m_ids.data(); }

  // Appends one row holding `codes` (repeats allowed), growing the bank to
  // twice the row number when it is full. Raises BaseException 5 when the
  // memory cannot be had, SorvException 504 when the bank would stay empty.
  // REQUIRES: every code < GetColumnCount() - 1.
  void AppendRow(std::span<const uint16_t> codes, uint32_t id);

  // Shrinks the bank to the words its rows need.
  void Trim();

  // Number of rows holding code c.
  uint64_t CountColumn(uint32_t c) const;

  // Removes the rows marked in the deletion column and closes the gaps;
  // the word count stays.
  void PackDeletedRows();

  // Writes the bank part of the engine section; packs deleted rows first.
  // Raises SorvException 501 when a write fails.
  void Save(std::ostream* os);

  // Reads a bank part; `columnCount` is the column count the engine needs.
  // Raises SorvException 502 when the stream fails or runs short, 507 when
  // the bank does not fit the engine or contradicts itself.
  static std::unique_ptr<MemBank> Load(std::istream* is, uint32_t columnCount);

 private:
  // Replaces columns and ids by copies of `wordCount` words, keeping rows.
  void Resize(uint32_t wordCount);

  static uint32_t StrideFor(uint32_t wordCount) {
    return (wordCount + kLanes - 1) / kLanes * kLanes;
  }

  uint32_t m_columnCount;    // code columns + the deletion column
  uint32_t m_rowCount;
  uint32_t m_wordCount;      // words of rows per column
  uint32_t m_stride;         // words per column in m_words
  uint8_t m_tag;
  std::vector<W> m_words;    // m_columnCount columns of m_stride words
  std::vector<uint32_t> m_ids;  // m_wordCount * 64 row ids
};

extern template class MemBank<uint64_t>;

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_MEM_BANK_H_
