// BitPipes: a list of 32-bit unsigned values packed into 1 to 4 bytes each.
//
// Packing turns a sorted list into the differences between neighbours,
// subtracts the smallest stored number from every stored number and writes
// each result little-endian in as few bytes as the chosen code allows. The
// byte width of every number is spelled in a separate bit string, the pipe,
// unless all numbers share one width:
//
//   code 1, 2, 3  no pipe; every number takes 1, 2 or 3 bytes
//   code 4        1 bit:  1 -> 1 byte, 0 -> 2 bytes
//   code 5        1 -> 1 byte, 00 -> 2 bytes, 01 -> 3 bytes
//   code 6        2 bits a,b: 1 + 2a + b bytes
//   code 0        1 -> 1 byte, 00 -> 2 bytes, 01 -> 4 bytes (read only)
//
// Pipe bit j is bit (j mod 8) of pipe byte j div 8. With the random-access
// index every 32nd number gets a checkpoint (its pipe bit and data byte and,
// for sorted lists, the value before it), so that one value costs at most 32
// decoding steps.
//
// Invariants: a packed object never changes; value 0 of the list is kept
// apart in `first`. In memory mode (OwnMem set) the object owns its pipe and
// data bytes; in disk mode it holds their stream positions and reads them
// through the module stream on demand.
//
// Thread safety: a memory-mode object may be read from any number of threads.
// A disk-mode object reads through the caller's stream, so one thread at a
// time per stream.
#ifndef PELK_SORV2_STORAGE_BIT_PIPES_H_
#define PELK_SORV2_STORAGE_BIT_PIPES_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API BitPipes {
 public:
  // Pipe bit and data byte at which the number of a checkpoint begins.
  struct CheckPoint {
    uint32_t bit;
    uint32_t byte;
  };

  BitPipes();

  // Why packing refused a list; the values are the error byte of the
  // packing constructor.
  enum class PackOutcome : unsigned char {
    kPacked = 0,
    kTooFewOrTooWide = 1,  // fewer than 17 values, or every number needs 4 bytes
    kNotWorthIt = 2,       // packing would not save enough
  };

  // Packs `values`; null when packing refuses them. `index` builds the
  // random-access index. The values are never changed. Raises 508 for no
  // values.
  static std::unique_ptr<BitPipes> Pack(std::span<const uint32_t> values, bool index);
  // Loads the stream form (see the stream constructor); null when the stored
  // object holds no data.
  static std::unique_ptr<BitPipes> Load(std::istream* in, bool diskMode);

  // The error-byte forms of Pack and Load.
  // Packing: *err is the PackOutcome. Raises 508 for n 0 or null values.
  BitPipes(uint32_t n, const uint32_t* values, unsigned char index,
           unsigned char* err);

  // Loading. Disk mode keeps only the description and the checkpoints and
  // skips the packed bytes. *err: 0, or 4 when the stored object holds no
  // data (the object is then empty). Raises 502 for a failed or short read
  // and 507 for an inconsistent description.
  BitPipes(std::istream* in, bool diskMode, unsigned char* err);

  ~BitPipes();

  // A packed object has one owner; the library never copies one.
  BitPipes(const BitPipes&) = delete;
  BitPipes& operator=(const BitPipes&) = delete;

  // Frees everything and returns the object to empty.
  void Release();

  // All values, in a copy. Memory mode only and raises 508 otherwise, or
  // for an object without data.
  ListElements Values() const;
  // The same for a disk-mode object, reading through `in` (else 508).
  ListElements Values(std::istream* in) const;
  // Value i. REQUIRES: memory mode, i < size, data present (else 508).
  uint32_t Value(uint32_t i) const;
  // Value i of a disk-mode object, reading through `in`.
  uint32_t Value(std::istream* in, uint32_t i) const;

  // The error-byte forms of Values and Value. GetList gives the values in a
  // new malloc'ed array the caller frees, *count = size; an object without
  // data sets *err = 3 and gives null. The memory form of GetListElement
  // sets *err = 0; the stream form leaves it.
  uint32_t* GetList(uint32_t* count, unsigned char* err) const;
  uint32_t* GetList(std::istream* in, uint32_t* count, unsigned char* err) const;
  uint32_t GetListElement(uint32_t i, unsigned char* err) const;
  uint32_t GetListElement(std::istream* in, uint32_t i, unsigned char* err) const;

  // A value and its position in the list.
  struct Entry {
    uint32_t pos;
    uint32_t value;
  };
  // Sorted lists with checkpoints: the last value that is at most `key`,
  // found from the checkpoint sums and one block of at most 32 numbers
  // rather than by halving over single values. None for lists without sums
  // and for a key below the first value.
  std::optional<Entry> FindLastAtMost(uint32_t key) const;
  // The same for a disk-mode object, reading one block through `in`.
  std::optional<Entry> FindLastAtMost(std::istream* in, uint32_t key) const;

  // Writes the stream form. Raises 501 on a failed write and 508 for a
  // disk-mode object, whose packed bytes are not in memory.
  void Write(std::ostream* out) const;
  // Write, returning false.
  bool Save(std::ostream* out) const;

  uint32_t GetSize() const { return m_header & kSizeMask; }
  void SetSize(uint32_t size) { m_header = (m_header & ~kSizeMask) | (size & kSizeMask); }
  bool GetSorted() const { return (m_header & kSortedBit) != 0; }
  void SetSorted(bool on) { SetFlag(kSortedBit, on); }
  bool GetOwnMem() const { return (m_header & kOwnMemBit) != 0; }
  void SetOwnMem(bool on) { SetFlag(kOwnMemBit, on); }
  uint32_t GetCodeID() const { return m_code; }
  void SetCodeID(uint32_t code) { m_code = code; }

  uint32_t GetFirst() const { return m_first; }
  uint32_t GetMin() const { return m_min; }
  uint32_t GetPipeLength() const { return m_pipeLen; }
  uint32_t GetDataLength() const { return m_dataLen; }
  uint32_t GetCheckpointCount() const { return m_checkCount; }

 private:
  static constexpr uint32_t kSizeMask = 0x3FFFFFFFu;
  static constexpr uint32_t kOwnMemBit = 0x40000000u;
  static constexpr uint32_t kSortedBit = 0x80000000u;

  void SetFlag(uint32_t bit, bool on) { m_header = on ? (m_header | bit) : (m_header & ~bit); }
  void setBit(uint32_t j) { m_pipe[j >> 3] |= static_cast<uint8_t>(1u << (j & 7)); }
  bool testBit(uint32_t j) const { return (m_pipe[j >> 3] >> (j & 7)) & 1u; }

  struct Decoder;

  bool HasDataInMemory() const { return GetSize() > 0 && m_dataLen > 0 && m_data; }
  PackOutcome PackValues(uint32_t n, const uint32_t* values, bool index);
  // Reads the stream form into this empty object; false when the stored
  // object holds no data.
  bool Read(std::istream* in, bool diskMode);
  void Unpack(const uint8_t* pipe, const uint8_t* data, uint32_t* out) const;
  // Where decoding towards value i starts: number `from`, pipe bit, data
  // byte and (sorted lists) the running value before `from`.
  void StartFor(uint32_t i, uint32_t* from, uint64_t* bit, uint64_t* byte,
                uint32_t* running) const;
  // Reads the pipe and data bytes that `steps` numbers from (bit, byte) can
  // occupy; the decoder walks the buffers, which the caller keeps.
  Decoder ReadWindow(std::istream* in, uint64_t bit, uint64_t byte, uint64_t steps,
                     std::vector<uint8_t>* pipe, std::vector<uint8_t>* data) const;
  bool CanFindByBlock(uint32_t key) const;
  // The checkpoint block whose first value is the last one at most `key`.
  uint32_t BlockFor(uint32_t key) const;
  // Where a block-wise search for `key` starts (number, pipe bit, data byte,
  // running value) and the last number of its block.
  void BlockStart(uint32_t key, uint32_t* from, uint32_t* end, uint64_t* bit, uint64_t* byte,
                  uint32_t* running) const;
  Entry ScanBlock(Decoder* dec, uint32_t from, uint32_t end, uint32_t running,
                  uint32_t key) const;

  uint32_t m_first = 0;
  uint32_t m_min = 0;
  uint32_t m_code = 0;
  uint32_t m_header = 0;  // size, OwnMem, Sorted
  uint32_t m_pipeLen = 0;
  uint32_t m_dataLen = 0;
  std::unique_ptr<uint8_t[]> m_pipe;  // memory mode only
  std::unique_ptr<uint8_t[]> m_data;  // memory mode only
  uint32_t m_pipePos = 0;             // disk mode: stream offset of the pipe
  uint32_t m_dataPos = 0;             // disk mode: stream offset of the data
  uint32_t m_checkCount = 0;
  std::unique_ptr<CheckPoint[]> m_positions;  // codes 0, 4, 5, 6 with index
  std::unique_ptr<uint32_t[]> m_sums;         // sorted lists with index
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_BIT_PIPES_H_
