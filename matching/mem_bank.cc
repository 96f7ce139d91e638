/*
 * Stores rows of code flags as a bit matrix with one id per row, and moves it to and from a
 * stream. AppendRow grows the storage through Resize and Trim shrinks it the same way, while
 * PackDeletedRows rewrites the rows without the deleted ones. Both rewrites fill new vectors and
 * swap them in at the end, so a failed allocation leaves the bank as it was, but pointers from
 * Column or GetIds do not outlive them. Save packs before it writes, and Load checks what it reads
 * before returning a bank.
 */
#include "matching/mem_bank.h"

#include <algorithm>
#include <bit>
#include <new>
#include <type_traits>

#include "matching/vector_isa.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

// The section stores the bank's capacity as a 32-bit row count.
constexpr uint64_t kMaxWordCount = (uint64_t{1} << 32) / 64 - 1;

// The set bits of `count` words, in the two compiled forms (vector_isa.h):
// with POPCNT one instruction per word.
template <typename W>
SORV_KERNEL_INLINE uint64_t CountBits(const W* words, uint32_t count) {
  uint64_t bits = 0;
  for (uint32_t w = 0; w < count; ++w) bits += std::popcount(words[w]);
  return bits;
}

template <typename W>
SORV_AVX2_TARGET uint64_t CountBitsAvx2(const W* words, uint32_t count) {
  return CountBits(words, count);
}

template <typename W>
uint64_t CountBitsBaseline(const W* words, uint32_t count) {
  return CountBits(words, count);
}

}  // namespace

template <typename W>
MemBank<W>::MemBank(uint32_t columnCount, uint32_t wordCount, uint8_t tag)
    : m_columnCount(columnCount),
      m_rowCount(0),
      m_wordCount(wordCount),
      m_stride(StrideFor(wordCount)),
      m_tag(tag) {
  OrOutOfMemory([this] {
    m_words.assign(size_t{m_columnCount} * m_stride, 0);
    m_ids.assign(size_t{m_wordCount} * kBitsPerWord, 0);
  });
}

template <typename W>
void MemBank<W>::Resize(uint32_t wordCount) {
  if (wordCount == 0) throw SorvException(SorvException::BeyondLimits);
  const uint32_t stride = StrideFor(wordCount);
  // When shrinking, words past the new count are dropped unseen, so the caller must make sure that
  // no row lives there.
  const uint32_t kept = std::min(wordCount, m_wordCount);
  std::vector<W> words;
  std::vector<uint32_t> ids;
  OrOutOfMemory([&] {
    words.assign(size_t{m_columnCount} * stride, 0);
    ids.assign(size_t{wordCount} * kBitsPerWord, 0);
  });
  for (uint32_t c = 0; c < m_columnCount; ++c) {
    const W* from = Column(c);
    // Columns are copied one by one because the stride may differ between the two blocks; the
    // words after `kept` stay zero.
    std::copy(from, from + kept, words.data() + size_t{c} * stride);
  }
  std::copy(m_ids.begin(), m_ids.begin() + size_t{kept} * kBitsPerWord, ids.begin());
  m_words.swap(words);
  m_ids.swap(ids);
  m_wordCount = wordCount;
  m_stride = stride;
}

template <typename W>
void MemBank<W>::AppendRow(std::span<const uint16_t> codes, uint32_t id) {
  const uint32_t r = m_rowCount;
  if (r >= GetCapacity()) {
    // Doubles the rows, rounded up to whole words: a full bank of 512 rows gets (1024 + 63) / 64 =
    // 16 words. The sum is formed in 64 bits because twice the row number can exceed 32. With r =
    // 0 the result is 0 words, which Resize rejects.
    Resize(static_cast<uint32_t>((uint64_t{2} * r + kBitsPerWord - 1) / kBitsPerWord));
  }
  const size_t word = r >> kShift;
  const W bit = W{1} << (r & kMask);
  // OR makes a repeated code harmless, and relies on the bits of unused rows being zero.
  for (const uint16_t c : codes) m_words[size_t{c} * m_stride + word] |= bit;
  m_ids[r] = id;
  ++m_rowCount;
}

template <typename W>
void MemBank<W>::Trim() {
  if (m_rowCount >= GetCapacity()) return;
  const uint32_t needed = (m_rowCount + kBitsPerWord - 1) / kBitsPerWord;
  if (needed != m_wordCount) Resize(needed);
}

template <typename W>
uint64_t MemBank<W>::CountColumn(uint32_t c) const {
  return ActiveVectorIsa() == VectorIsa::kAvx2 ? CountBitsAvx2(Column(c), m_wordCount)
                                                : CountBitsBaseline(Column(c), m_wordCount);
}

template <typename W>
void MemBank<W>::PackDeletedRows() {
  const W* deleted = Column(GetDeletionColumn());
  // Without a marked row there is nothing to close up, so the copy and its allocations are
  // skipped.
  if (std::all_of(deleted, deleted + m_wordCount, [](W w) { return w == 0; })) return;
  std::vector<W> words;
  std::vector<uint32_t> ids;
  OrOutOfMemory([&] {
    words.assign(m_words.size(), 0);
    ids.assign(m_ids.size(), 0);
  });
  uint32_t kept = 0;
  for (uint32_t r = 0; r < m_rowCount; ++r) {
    const size_t from = r >> kShift;
    const uint32_t fromBit = r & kMask;
    if ((deleted[from] >> fromBit) & 1) continue;
    const size_t to = kept >> kShift;
    const W toBit = W{1} << (kept & kMask);
    // The loop stops before the deletion column, which therefore stays zero in the new block: the
    // rows that survive start out unmarked.
    for (uint32_t c = 0; c + 1 < m_columnCount; ++c) {
      if ((Column(c)[from] >> fromBit) & 1) words[size_t{c} * m_stride + to] |= toBit;
    }
    ids[kept] = m_ids[r];
    ++kept;
  }
  m_words.swap(words);
  m_ids.swap(ids);
  m_rowCount = kept;
}

template <typename W>
void MemBank<W>::Save(std::ostream* os) {
  static_assert(std::is_same_v<W, uint64_t>, "the stream section holds 64-bit words");
  PackDeletedRows();
  StoreIO::WriteULong(os, m_rowCount);
  // An empty bank is just its zero row count. Load mirrors this and returns a bank with no words
  // and tag 0, so the tag of an empty bank is not kept.
  if (m_rowCount == 0) return;
  StoreIO::WriteULong(os, m_wordCount);
  StoreIO::WriteULong(os, m_columnCount);
  StoreIO::WriteByte(os, m_tag);
  StoreIO::WriteULong(os, kBytesPerWord);
  StoreIO::WriteULongs(os, m_ids);
  for (uint32_t c = 0; c < m_columnCount; ++c) {
    // Only the words that hold rows are written; the padding up to the stride stays out of the
    // stream.
    StoreIO::WriteUInt64s(os, std::span<const uint64_t>(Column(c), m_wordCount));
  }
}

template <typename W>
std::unique_ptr<MemBank<W>> MemBank<W>::Load(std::istream* is, uint32_t columnCount) {
  static_assert(std::is_same_v<W, uint64_t>, "the stream section holds 64-bit words");
  SectionReader section = SectionReader::Store(is);
  const uint32_t rowCount = section.ULong();
  if (rowCount == 0) return std::make_unique<MemBank>(columnCount, 0, 0);

  const uint32_t wordCount = section.ULong();
  // The upper limit keeps wordCount * 64 within 32 bits, as GetCapacity computes it there. The row
  // count is compared in 64 bits for the same reason.
  if (wordCount == 0 || wordCount > kMaxWordCount ||
      rowCount > uint64_t{wordCount} * kBitsPerWord) {
    throw SorvException(SorvException::InconsistentState);
  }
  if (section.ULong() != columnCount) throw SorvException(SorvException::InconsistentState);
  const uint8_t tag = section.Byte();
  if (section.ULong() != kBytesPerWord) throw SorvException(SorvException::InconsistentState);
  // Each word of rows takes 64 ids of 4 bytes, 256 bytes, plus 8 bytes per column. This comes
  // before the allocation below, which is sized by the same counts.
  section.Require(uint64_t{wordCount} * kBitsPerWord * sizeof(uint32_t) +
                  uint64_t{wordCount} * kBytesPerWord * columnCount);

  auto bank = std::make_unique<MemBank>(columnCount, wordCount, tag);
  section.ULongs(bank->m_ids);
  for (uint32_t c = 0; c < columnCount; ++c) {
    section.UInt64s(
        std::span<uint64_t>(bank->m_words.data() + size_t{c} * bank->m_stride, wordCount));
  }
  // Bits of rows the bank does not hold would turn into phantom results.
  const uint32_t fullWords = rowCount >> kShift;
  // With 70 rows, fullWords is 1 and the mask is 0x3F, so bits 6 to 63 of word 1 must be clear.
  // With 128 rows the mask is 0 and word 2, if there is one, must be zero altogether.
  const W partialMask = (rowCount & kMask) ? (W{1} << (rowCount & kMask)) - 1 : 0;
  for (uint32_t c = 0; c < columnCount; ++c) {
    const W* column = bank->Column(c);
    if (fullWords < wordCount && (column[fullWords] & ~partialMask) != 0) {
      throw SorvException(SorvException::InconsistentState);
    }
    for (uint32_t w = fullWords + 1; w < wordCount; ++w) {
      if (column[w] != 0) throw SorvException(SorvException::InconsistentState);
    }
  }
  // Ids after the last row are reset rather than rejected, which restores the invariant whatever
  // the stream held there.
  std::fill(bank->m_ids.begin() + rowCount, bank->m_ids.end(), 0);
  bank->m_rowCount = rowCount;
  return bank;
}

template class MemBank<uint64_t>;

}  // namespace Pelk::Sorv2
