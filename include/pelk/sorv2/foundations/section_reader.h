// SectionReader: how every loader reads a section of a stored stream.
//
// A section reports every failed or short read with one code, chosen when
// the reader is made: FileIOException 2004 where callers are promised the
// file error (the database header, the parameters section, the project
// section, the versions of the module stream and of several store sections,
// the header of the key hash table), SorvException 502 for the store
// sections. The primitives are those of stream_helper.h, with
// their encodings; the reader adds the checks that every loader needs:
//   - Flag() accepts the bytes 0 and 1 only; any other byte marks the
//     stream as damaged (SorvException 507).
//   - Version() refuses a version newer than the loader knows, and one
//     older than the oldest it still reads, with SorvException 503.
//   - Require() refuses a count whose data the stream cannot still deliver,
//     before the loader allocates for it, with the section's code.
//
// The reader does not own the stream and keeps no state besides it and the
// code; it is made on the stack wherever a section is read, and two readers
// with different codes may read one stream one after the other. Not for use
// from several threads on one stream. The library's loaders and the tool's
// row file read through it.
#ifndef PELK_SORV2_FOUNDATIONS_SECTION_READER_H_
#define PELK_SORV2_FOUNDATIONS_SECTION_READER_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <span>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API SectionReader {
 public:
  // The code with which the section reports a failed or short read.
  enum class Failure {
    kFileRead,   // FileIOException 2004
    kStoreRead,  // SorvException 502
  };

  SectionReader(std::istream* in, Failure failure) : m_in(in), m_failure(failure) {}
  // The readers of the two kinds of section.
  static SectionReader File(std::istream* in) { return SectionReader(in, Failure::kFileRead); }
  static SectionReader Store(std::istream* in) { return SectionReader(in, Failure::kStoreRead); }

  uint8_t Byte();
  int16_t Short();
  uint16_t UShort();
  int32_t Long();
  uint32_t ULong();
  int64_t Int64();
  uint64_t UInt64();
  float Float();
  double Double();
  void Bytes(void* data, size_t size);
  void ULongs(std::span<uint32_t> values);
  void UInt64s(std::span<uint64_t> values);
  void Floats(std::span<float> values);
  void Units(std::span<char16_t> units);

  // One byte, 0 or 1; anything else raises 507.
  bool Flag();
  // The section's version as a signed or unsigned 32-bit value; raises 503
  // when it lies outside [oldest, newest].
  int32_t Version(int32_t newest, int32_t oldest = std::numeric_limits<int32_t>::min());
  uint32_t UnsignedVersion(uint32_t newest, uint32_t oldest = 0);

  // Raises the section's code unless the stream can still deliver `bytes`
  // bytes. Amounts up to 64 KiB are not measured: reading them reports a
  // short stream on its own, and a buffer of that size is harmless, so only
  // large blocks pay for the seeks of the measurement (millions of small
  // lists are loaded one by one). Streams that cannot tell their size pass.
  void Require(uint64_t bytes);
  // Moves forward by `bytes`; raises the section's code when the stream
  // ends first.
  void Skip(uint64_t bytes);
  // Positions the stream at the absolute offset `pos`, clearing an
  // end-of-file state left by an earlier read.
  void Seek(uint64_t pos);
  // The read position as the 32-bit offset that disk-mode stores keep;
  // raises the section's code when the stream cannot tell it and 507 when
  // it lies at or beyond 4 GiB.
  uint32_t Tell32();

  // Raises the section's code.
  [[noreturn]] void Fail() const;

 private:
  template <typename T>
  T Get(void (*file)(std::istream*, T&), void (*store)(std::istream*, T&));

  std::istream* m_in;
  Failure m_failure;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_SECTION_READER_H_
