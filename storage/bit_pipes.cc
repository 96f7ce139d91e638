/*
 * Packs a list of 32-bit numbers into one to four bytes each and gives them back whole, singly or
 * by search. A sorted list is stored as differences, the smallest stored number is taken off, and
 * the first value is kept apart. Widths are either uniform or described by prefix codes in a bit
 * stream, the pipe, which Decoder walks in step with the data. Checkpoints every 32 entries let
 * Value and FindLastAtMost start near their target. Pipe and data are held in memory or left in
 * the stream.
 */
#include "pelk/sorv2/storage/bit_pipes.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "storage/storage_alloc.h"

namespace Pelk::Sorv2 {

// PositionWords views checkpoints as plain 32-bit words, so padding would shift what Read and
// Write exchange.
static_assert(sizeof(BitPipes::CheckPoint) == 8, "checkpoints are stored as two 32-bit values");

namespace {

constexpr uint32_t kMinPacked = 17;
// Part of the stored form: checkpoints written with another stride would send the decoder to the
// wrong places.
constexpr uint32_t kCheckpointStride = 32;
constexpr uint64_t kOverhead = 44;

}  // namespace

// Walks a pipe and a data block (or a window of each) number by number.
// Every read is checked against the bytes at hand, so a damaged description
// raises 507 instead of reading past its buffers.
struct BitPipes::Decoder {
  const uint8_t* pipe;
  uint64_t pipeBits;
  const uint8_t* data;
  uint64_t dataLen;
  // Both positions count from the start of the buffers at hand, which for ReadWindow is the window
  // and not the whole list.
  uint64_t bit;
  uint64_t byte;

  // Bits run from the lowest of each byte upwards: bit 10 is the third lowest bit of pipe[1].
  bool Bit() {
    if (bit >= pipeBits) throw SorvException(SorvException::InconsistentState);
    const bool on = (pipe[bit >> 3] >> (bit & 7)) & 1u;
    ++bit;
    return on;
  }

  // Codes 1 to 3 are fixed widths and use no pipe bits. For code 5, a 1 stands for one byte, 01
  // for three and 00 for two. PackValues must write the same patterns; it does not choose code 0,
  // which is only decoded.
  uint32_t Width(uint32_t code) {
    switch (code) {
      case 1:
      case 2:
      case 3:
        return code;
      case 4:
        return Bit() ? 1 : 2;
      case 5:
        if (Bit()) return 1;
        return Bit() ? 3 : 2;
      case 6: {
        // Two statements fix the order of the reads, which a single expression would leave open.
        const uint32_t a = Bit();
        const uint32_t b = Bit();
        return 1 + 2 * a + b;
      }
      case 0:
        if (Bit()) return 1;
        return Bit() ? 4 : 2;
      default:
        throw SorvException(SorvException::BadCall);
    }
  }

  uint32_t Number(uint32_t code) {
    const uint32_t w = Width(code);
    if (byte + w > dataLen) throw SorvException(SorvException::InconsistentState);
    uint32_t v = 0;
    // The lowest byte comes first, so 0x01F4 is stored as F4 01.
    for (uint32_t k = 0; k < w; ++k) v |= uint32_t{data[byte + k]} << (8 * k);
    byte += w;
    return v;
  }
};

namespace {

// A checkpoint is stored as its two 32-bit words, bit position first.
std::span<uint32_t> PositionWords(BitPipes::CheckPoint* p, uint32_t k) {
  return std::span<uint32_t>(reinterpret_cast<uint32_t*>(p), size_t{k} * 2);
}

uint32_t BytesFor(uint32_t d) {
  if (d < 0x100u) return 1;
  if (d < 0x10000u) return 2;
  if (d < 0x1000000u) return 3;
  return 4;
}

}  // namespace

BitPipes::BitPipes() = default;

// A list that is not packed is reported through err as the numeric PackOutcome, while empty or
// null input throws.
BitPipes::BitPipes(uint32_t n, const uint32_t* values, unsigned char index,
                   unsigned char* err) {
  if (n == 0 || values == nullptr) throw SorvException(SorvException::BadCall);
  *err = static_cast<unsigned char>(PackValues(n, values, index != 0));
}

// Null is an ordinary outcome, for instance for a list of fewer than 17 numbers.
std::unique_ptr<BitPipes> BitPipes::Pack(std::span<const uint32_t> values, bool index) {
  if (values.empty()) throw SorvException(SorvException::BadCall);
  auto pipes = std::make_unique<BitPipes>();
  if (pipes->PackValues(static_cast<uint32_t>(values.size()), values.data(), index) !=
      PackOutcome::kPacked) {
    return nullptr;
  }
  return pipes;
}

// A stored empty list loads as an empty object. Null is left for a non-zero header without data.
std::unique_ptr<BitPipes> BitPipes::Load(std::istream* in, bool diskMode) {
  auto pipes = std::make_unique<BitPipes>();
  if (!pipes->Read(in, diskMode)) return nullptr;
  return pipes;
}

BitPipes::~BitPipes() = default;

void BitPipes::Release() {
  m_pipe.reset();
  m_data.reset();
  m_positions.reset();
  m_sums.reset();
  m_first = m_min = m_code = m_header = 0;
  m_pipeLen = m_dataLen = m_pipePos = m_dataPos = m_checkCount = 0;
}

// Chooses a code by estimated cost, then writes the list. The refusals come before the first
// member changes. As a sketch of the transform, sorted values 100, 103, 110 give differences 3 and
// 7, stored as 0 and 4 once the minimum 3 is taken off.
BitPipes::PackOutcome BitPipes::PackValues(uint32_t n, const uint32_t* a, bool index) {
  if (n < kMinPacked) return PackOutcome::kTooFewOrTooWide;
  bool sorted = true;
  // Equal neighbours count as sorted, so differences are never negative. A single descent has the
  // whole list stored as plain values.
  for (uint32_t i = 1; i < n && sorted; ++i) sorted = a[i - 1] <= a[i];
  // The stored numbers are v[1 .. n-1]; v[0] is kept apart as `first`.
  auto v = [&](uint32_t i) { return sorted ? a[i] - a[i - 1] : a[i]; };

  uint32_t mn = 0xFFFFFFFFu;
  for (uint32_t i = 1; i < n; ++i) mn = std::min(mn, v(i));
  uint64_t c[5] = {0, 0, 0, 0, 0};  // c[w]: numbers of w bytes
  for (uint32_t i = 1; i < n; ++i) ++c[BytesFor(v(i) - mn)];
  const uint64_t m = n - 1;
  if (c[4] == m) return PackOutcome::kTooFewOrTooWide;

  // The cost estimates count 44 bytes of description, n/4 bytes of
  // checkpoint positions for piped codes and 3n/8 bytes of checkpoint sums
  // for sorted fixed widths.
  const uint64_t q = n / 4;
  const uint64_t x = sorted ? (3ull * n) / 8 : 0;
  uint32_t code;
  uint64_t cost;
  if (c[4] > 0) {
    code = 6;
    cost = q + (2 * m + 7) / 8 + c[1] + 2 * c[2] + 3 * c[3] + 4 * c[4] + kOverhead;
  } else {
    code = 5;
    cost = q + (c[1] + 2 * c[2] + 2 * c[3] + 7) / 8 + c[1] + 2 * c[2] + 3 * c[3] + kOverhead;
    // A fixed width pads but saves the pipe and its checkpoints. For 1000 unsorted values with 99
    // two-byte and 900 three-byte numbers, code 5 costs 3442 and code 3 costs 3041.
    if (x + 3 * m + kOverhead < cost) {
      code = 3;
      cost = x + 3 * m + kOverhead;
    }
    // Without three-byte numbers one pipe bit is enough to tell the widths apart, so the choice
    // above is replaced.
    if (c[3] == 0) {
      code = 4;
      cost = q + (uint64_t{n} + 7) / 8 + c[1] + 2 * c[2] + kOverhead;
      if (x + 2 * m + kOverhead < cost) {
        code = 2;
        cost = x + 2 * m + kOverhead;
      }
    }
  }
  if (c[1] == m) {
    code = 1;
    cost = x + c[1] + kOverhead;
  } else if (c[2] == m) {
    code = 2;
    cost = x + 2 * c[2] + kOverhead;
  } else if (c[3] == m) {
    code = 3;
    cost = x + 3 * c[3] + kOverhead;
  }
  // The plain list must exceed 1.3 times the estimate. For unsorted values that fit one byte, 20
  // cost 63 and are refused, as 80 is below 81.9; 21 cost 64 and are packed, as 84 is above 83.2.
  if (4.0 * n <= 1.3 * static_cast<double>(cost)) return PackOutcome::kNotWorthIt;

  uint64_t pipeBits = 0;
  uint64_t dataBytes = 0;
  switch (code) {
    case 1:
    case 2:
    case 3:
      dataBytes = code * m;
      break;
    case 4:
      pipeBits = m;
      dataBytes = c[1] + 2 * c[2];
      break;
    case 5:
      pipeBits = c[1] + 2 * (c[2] + c[3]);
      dataBytes = c[1] + 2 * c[2] + 3 * c[3];
      break;
    default:
      pipeBits = 2 * m;
      dataBytes = c[1] + 2 * c[2] + 3 * c[3] + 4 * c[4];
      break;
  }
  const bool piped = code >= 4;
  // An unsorted list of fixed width needs no checkpoints, as Value finds the place by
  // multiplication.
  const bool checkpoints = index && n > kCheckpointStride && (sorted || piped);
  // This can exceed the entries filled: n = 100 gives 4, but only numbers 32, 64 and 96 write one,
  // and the last stays zero.
  const uint32_t k = checkpoints ? n / kCheckpointStride + 1 : 0;

  m_pipeLen = static_cast<uint32_t>((pipeBits + 7) / 8);
  m_dataLen = static_cast<uint32_t>(dataBytes + 1);  // and a trailing zero byte
  // The memory has to start as zero, because the loop below writes only the one-bits.
  if (m_pipeLen > 0) m_pipe = NewZeroed<uint8_t>(m_pipeLen);
  m_data = NewZeroed<uint8_t>(m_dataLen);
  if (k > 0 && piped) m_positions = NewZeroed<CheckPoint>(k);
  if (k > 0 && sorted) m_sums = NewZeroed<uint32_t>(k);

  uint32_t bit = 0;
  uint32_t byte = 0;
  for (uint32_t i = 1; i < n; ++i) {
    // Taken before number i is written, so the position points at number i while the sum is the
    // value before it. At i = 64, entry 1 gets a[63].
    if (k > 0 && i % kCheckpointStride == 0) {
      const uint32_t e = i / kCheckpointStride - 1;
      if (m_positions) m_positions[e] = CheckPoint{bit, byte};
      if (m_sums) m_sums[e] = a[i - 1];
    }
    const uint32_t d = v(i) - mn;
    const uint32_t need = BytesFor(d);
    uint32_t w = need;
    switch (code) {
      case 1:
      case 2:
      case 3:
        w = code;
        break;
      case 4:
        if (need == 1) setBit(bit);
        bit += 1;
        break;
      case 5:
        if (need == 1) {
          setBit(bit);
          bit += 1;
        } else {
          // The first bit stays 0 for two and three bytes alike; the second tells them apart.
          if (need == 3) setBit(bit + 1);
          bit += 2;
        }
        break;
      default:
        // The two bits are the width less one, high bit first: three bytes give 1 and 0, which
        // Width turns back into 3.
        if (need >= 3) setBit(bit);
        if (need == 2 || need == 4) setBit(bit + 1);
        bit += 2;
        break;
    }
    for (uint32_t b = 0; b < w; ++b) m_data[byte + b] = static_cast<uint8_t>(d >> (8 * b));
    byte += w;
  }

  m_first = a[0];
  m_min = mn;
  m_code = code;
  m_checkCount = k;
  m_header = (n & kSizeMask) | kOwnMemBit | (sorted ? kSortedBit : 0);
  return PackOutcome::kPacked;
}

BitPipes::BitPipes(std::istream* in, bool diskMode, unsigned char* err) {
  *err = Read(in, diskMode) ? 0 : 4;
}

// Takes the parts in the order Write puts them out. Sizes that contradict each other throw, while
// a missing data part returns false.
bool BitPipes::Read(std::istream* in, bool diskMode) {
  SectionReader section = SectionReader::Store(in);
  const uint32_t header = section.ULong();
  if (header == 0) return true;
  std::array<uint32_t, 6> block;
  section.ULongs(block);
  const uint32_t dataLen = block[0];
  const uint32_t pipeLen = block[1];
  const uint32_t k = block[2];
  if (dataLen == 0) return false;
  const uint32_t size = header & kSizeMask;
  // Every stored number takes at least one byte and the data ends with one
  // more, so a size beyond the data length cannot be a packed list.
  if (size > dataLen) throw SorvException(SorvException::InconsistentState);
  const bool sorted = (header & kSortedBit) != 0;
  const uint32_t code = block[5];
  const bool piped = code < 1 || code > 3;

  if (k > 0 && sorted) {
    // Require comes ahead of the allocation, so a count that the section refuses costs no memory.
    section.Require(uint64_t{k} * sizeof(uint32_t));
    m_sums = NewZeroed<uint32_t>(k);
    section.ULongs(std::span<uint32_t>(m_sums.get(), k));
  }
  if (k > 0 && piped) {
    section.Require(uint64_t{k} * sizeof(CheckPoint));
    m_positions = NewZeroed<CheckPoint>(k);
    section.ULongs(PositionWords(m_positions.get(), k));
  }
  // Checkpoints are loaded in both modes. Only pipe and data stay in the stream, so that a lookup
  // can read a small window of them.
  if (diskMode) {
    const uint32_t at = section.Tell32();
    // The positions are kept in 32 bits, and at + pipeLen below would wrap without this check.
    if (uint64_t{at} + pipeLen + dataLen > 0xFFFFFFFFull) throw SorvException(SorvException::InconsistentState);
    section.Skip(uint64_t{pipeLen} + dataLen);
    m_pipePos = at;
    m_dataPos = at + pipeLen;
  } else {
    if (pipeLen > 0) {
      section.Require(pipeLen);
      m_pipe = NewZeroed<uint8_t>(pipeLen);
      section.Bytes(m_pipe.get(), pipeLen);
    }
    section.Require(dataLen);
    m_data = NewZeroed<uint8_t>(dataLen);
    section.Bytes(m_data.get(), dataLen);
  }
  m_dataLen = dataLen;
  m_pipeLen = pipeLen;
  m_checkCount = k;
  m_first = block[3];
  m_min = block[4];
  m_code = code;
  // The ownership bit follows this load and not the stored header, because the accessors use it to
  // choose between memory and stream.
  m_header = diskMode ? (header & ~kOwnMemBit) : (header | kOwnMemBit);
  return true;
}

// Needs a list of at least one number and room for all of them in out. The second pass turns
// differences back into values.
void BitPipes::Unpack(const uint8_t* pipe, const uint8_t* data, uint32_t* out) const {
  const uint32_t n = GetSize();
  Decoder dec{pipe, uint64_t{m_pipeLen} * 8, data, m_dataLen, 0, 0};
  out[0] = m_first;
  for (uint32_t i = 1; i < n; ++i) out[i] = dec.Number(m_code) + m_min;
  if (GetSorted()) {
    for (uint32_t i = 1; i < n; ++i) out[i] += out[i - 1];
  }
}

ListElements BitPipes::Values() const {
  if (!GetOwnMem() || !HasDataInMemory()) throw SorvException(SorvException::BadCall);
  const uint32_t n = GetSize();
  MallocPtr<uint32_t> out(CallocOr5<uint32_t>(n));
  Unpack(m_pipe.get(), m_data.get(), out.get());
  return ListElements::Adopt(out.release(), n);
}

ListElements BitPipes::Values(std::istream* in) const {
  const uint32_t n = GetSize();
  if (GetOwnMem() || n == 0) throw SorvException(SorvException::BadCall);
  std::vector<uint8_t> pipe(m_pipeLen);
  std::vector<uint8_t> data(m_dataLen);
  SectionReader section = SectionReader::Store(in);
  // One seek serves both reads, because Read places the data directly behind the pipe.
  section.Seek(m_pipePos);
  section.Bytes(pipe.data(), pipe.size());
  section.Bytes(data.data(), data.size());
  MallocPtr<uint32_t> out(CallocOr5<uint32_t>(n));
  Unpack(pipe.data(), data.data(), out.get());
  return ListElements::Adopt(out.release(), n);
}

// The released array belongs to the caller, and its size is taken before the release. For a list
// left in the stream, Values throws instead of setting err.
uint32_t* BitPipes::GetList(uint32_t* count, unsigned char* err) const {
  if (GetOwnMem() && !HasDataInMemory()) {
    *err = 3;
    return nullptr;
  }
  ListElements values = Values();
  *count = values.size();
  *err = 0;
  return values.release();
}

uint32_t* BitPipes::GetList(std::istream* in, uint32_t* count, unsigned char* err) const {
  ListElements values = Values(in);
  *count = values.size();
  *err = 0;
  return values.release();
}

// Finds where decoding towards number i can begin: from is the first number to decode, and for a
// sorted list running is the value before it. For i = 70, from is 64 and entry 1 supplies position
// and sum; at fixed width 3 the byte is 63 * 3 = 189.
void BitPipes::StartFor(uint32_t i, uint32_t* from, uint64_t* bit, uint64_t* byte,
                        uint32_t* running) const {
  const uint32_t k = i / kCheckpointStride;
  const bool piped = m_code < 1 || m_code > 3;
  const bool usable = k >= 1 && k <= m_checkCount && (!piped || m_positions) &&
                      (!GetSorted() || m_sums);
  // Starting at number 1 gives the same value, only after more steps.
  if (!usable) {
    *from = 1;
    *bit = 0;
    *byte = 0;
    *running = m_first;
    return;
  }
  *from = k * kCheckpointStride;
  if (piped) {
    *bit = m_positions[k - 1].bit;
    *byte = m_positions[k - 1].byte;
  } else {
    *bit = 0;
    *byte = uint64_t{*from - 1} * m_code;
  }
  *running = GetSorted() ? m_sums[k - 1] : 0;
}

uint32_t BitPipes::GetListElement(uint32_t i, unsigned char* err) const {
  const uint32_t value = Value(i);
  *err = 0;
  return value;
}

uint32_t BitPipes::GetListElement(std::istream* in, uint32_t i, unsigned char* /*err*/) const {
  return Value(in, i);
}

uint32_t BitPipes::Value(uint32_t i) const {
  const uint32_t n = GetSize();
  if (n == 0 || m_dataLen == 0 || i >= n || !m_data || !GetOwnMem()) {
    throw SorvException(SorvException::BadCall);
  }
  if (i == 0) return m_first;
  if (m_code > 6) throw SorvException(SorvException::BadCall);
  const bool piped = m_code < 1 || m_code > 3;
  if (!GetSorted() && !piped) {
    // The first value is not in the data, so number 5 at width 2 starts at byte 8.
    Decoder dec{nullptr, 0, m_data.get(), m_dataLen, 0, uint64_t{i - 1} * m_code};
    return dec.Number(m_code) + m_min;
  }
  uint32_t from;
  uint64_t bit, byte;
  uint32_t running;
  StartFor(i, &from, &bit, &byte, &running);
  Decoder dec{m_pipe.get(), uint64_t{m_pipeLen} * 8, m_data.get(), m_dataLen, bit, byte};
  for (uint32_t j = from; j <= i; ++j) {
    const uint32_t value = dec.Number(m_code) + m_min;
    // In an unsorted list the earlier numbers are decoded only to move past them.
    running = GetSorted() ? running + value : value;
  }
  return running;
}

uint32_t BitPipes::Value(std::istream* in, uint32_t i) const {
  const uint32_t n = GetSize();
  if (n == 0 || m_dataLen == 0 || i >= n || GetOwnMem()) throw SorvException(SorvException::BadCall);
  if (i == 0) return m_first;
  if (m_code > 6) throw SorvException(SorvException::BadCall);
  const bool piped = m_code < 1 || m_code > 3;
  if (!GetSorted() && !piped) {
    const uint64_t at = uint64_t{i - 1} * m_code;
    // The decoder below sees just the copied bytes, so the bound against the whole data has to be
    // checked here.
    if (at + m_code > m_dataLen) throw SorvException(SorvException::InconsistentState);
    uint8_t bytes[4] = {0, 0, 0, 0};
    SectionReader section = SectionReader::Store(in);
    section.Seek(m_dataPos + at);
    section.Bytes(bytes, m_code);
    Decoder dec{nullptr, 0, bytes, m_code, 0, 0};
    return dec.Number(m_code) + m_min;
  }
  uint32_t from;
  uint64_t bit, byte;
  uint32_t running;
  StartFor(i, &from, &bit, &byte, &running);
  std::vector<uint8_t> pipe;
  std::vector<uint8_t> data;
  Decoder dec = ReadWindow(in, bit, byte, uint64_t{i} - from + 1, &pipe, &data);
  for (uint32_t j = from; j <= i; ++j) {
    const uint32_t value = dec.Number(m_code) + m_min;
    running = GetSorted() ? running + value : value;
  }
  return running;
}

// The decoder points into *pipe and *data, so both must outlive it unchanged. Three steps from bit
// 13 read two pipe bytes from byte 1 on, and decoding starts at bit 5 of the window.
BitPipes::Decoder BitPipes::ReadWindow(std::istream* in, uint64_t bit, uint64_t byte, uint64_t steps,
                             std::vector<uint8_t>* pipe, std::vector<uint8_t>* data) const {
  // Only the bytes that `steps` numbers can occupy: at most two pipe bits
  // and four data bytes each, cut at the end of pipe and data.
  const uint64_t pipeByte = bit / 8;
  const uint64_t pipeWindow =
      pipeByte >= m_pipeLen ? 0 : std::min<uint64_t>((bit % 8 + 2 * steps + 7) / 8, m_pipeLen - pipeByte);
  const uint64_t dataWindow = byte >= m_dataLen ? 0 : std::min<uint64_t>(4 * steps, m_dataLen - byte);
  pipe->resize(pipeWindow);
  data->resize(dataWindow);
  SectionReader section = SectionReader::Store(in);
  if (pipeWindow > 0) {
    section.Seek(m_pipePos + pipeByte);
    section.Bytes(pipe->data(), pipe->size());
  }
  if (dataWindow > 0) {
    section.Seek(m_dataPos + byte);
    section.Bytes(data->data(), data->size());
  }
  return Decoder{pipe->data(), pipeWindow * 8, data->data(), dataWindow, bit % 8, 0};
}

// Also false for an unsorted list or one without sums, so an empty search result does not prove
// that each entry is above key.
bool BitPipes::CanFindByBlock(uint32_t key) const {
  return GetSorted() && m_sums && m_checkCount > 0 && GetSize() > 0 && m_dataLen > 0 &&
         key >= m_first && m_code <= 6;
}

uint32_t BitPipes::BlockFor(uint32_t key) const {
  // sums[k - 1] is value 32k - 1; it exists for 32k <= size - 1.
  uint32_t lo = 0;
  // The second bound keeps out spare checkpoints, whose zero would pass for a small value.
  uint32_t hi = std::min(m_checkCount, (GetSize() - 1) / kCheckpointStride);
  while (lo < hi) {
    // Rounded up so that the loop ends: with lo 1 and hi 2, a mid of 1 could leave lo where it is.
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    if (m_sums[mid - 1] <= key) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// The entry before from must be at most key. Ascending order lets the scan stop at the first
// larger value, and of equal entries the last one is returned.
BitPipes::Entry BitPipes::ScanBlock(Decoder* dec, uint32_t from, uint32_t end, uint32_t running,
                                    uint32_t key) const {
  Entry last{from - 1, running};
  for (uint32_t j = from; j <= end; ++j) {
    const uint32_t next = last.value + dec->Number(m_code) + m_min;
    if (next > key) break;
    last = Entry{j, next};
  }
  return last;
}

void BitPipes::BlockStart(uint32_t key, uint32_t* from, uint32_t* end, uint64_t* bit,
                          uint64_t* byte, uint32_t* running) const {
  const uint32_t k = BlockFor(key);
  // Block 0 has no checkpoint, so asking for number 1 makes StartFor begin at m_first. Block 2
  // covers numbers 64 to 95, or up to the last one.
  StartFor(k == 0 ? 1 : k * kCheckpointStride, from, bit, byte, running);
  *end = std::min(GetSize() - 1, k * kCheckpointStride + kCheckpointStride - 1);
}

std::optional<BitPipes::Entry> BitPipes::FindLastAtMost(uint32_t key) const {
  if (!GetOwnMem() || !m_data || !CanFindByBlock(key)) return std::nullopt;
  uint32_t from, end, running;
  uint64_t bit, byte;
  BlockStart(key, &from, &end, &bit, &byte, &running);
  Decoder dec{m_pipe.get(), uint64_t{m_pipeLen} * 8, m_data.get(), m_dataLen, bit, byte};
  return ScanBlock(&dec, from, end, running, key);
}

std::optional<BitPipes::Entry> BitPipes::FindLastAtMost(std::istream* in, uint32_t key) const {
  if (GetOwnMem() || !CanFindByBlock(key)) return std::nullopt;
  uint32_t from, end, running;
  uint64_t bit, byte;
  BlockStart(key, &from, &end, &bit, &byte, &running);
  std::vector<uint8_t> pipe;
  std::vector<uint8_t> data;
  // In a list of one entry, end is 0 and from is 1; nothing is read and the scan returns the first
  // value.
  Decoder dec = ReadWindow(in, bit, byte, end >= from ? end - from + 1 : 0, &pipe, &data);
  return ScanBlock(&dec, from, end, running, key);
}

// The result is a constant; a list that cannot be written is reported by the exception from Write.
bool BitPipes::Save(std::ostream* out) const {
  Write(out);
  return false;
}

void BitPipes::Write(std::ostream* out) const {
  const uint32_t header = m_dataLen == 0 ? 0 : m_header;
  // A list left in the stream has no pipe or data in memory to write.
  if (header != 0 && !GetOwnMem()) throw SorvException(SorvException::BadCall);
  StoreIO::WriteULong(out, header);
  if (header == 0 || (m_pipeLen == 0 && m_dataLen == 0)) return;
  // Read picks these up by index, so their order is part of the stored form.
  const std::array<uint32_t, 6> block = {m_dataLen, m_pipeLen, m_checkCount, m_first, m_min, m_code};
  StoreIO::WriteULongs(out, block);
  if (m_sums) StoreIO::WriteULongs(out, std::span<const uint32_t>(m_sums.get(), m_checkCount));
  if (m_positions) StoreIO::WriteULongs(out, PositionWords(m_positions.get(), m_checkCount));
  if (m_pipe && m_pipeLen > 0) StoreIO::WriteBytes(out, m_pipe.get(), m_pipeLen);
  StoreIO::WriteBytes(out, m_data.get(), m_dataLen);
}

}  // namespace Pelk::Sorv2
