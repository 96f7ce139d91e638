// Fixed-width little-endian primitives of every stream the library writes.
//
// Every value is encoded least-significant byte first, with its stated width
// and without alignment or separators: Bool 1 byte (0 or 1), Short/UShort 2,
// Long/ULong/Float 4, Int64/UInt64/Double 8. A String is a ULong byte count n
// followed by n bytes: the UTF-16LE units of the text and one zero unit.
//
// Two classes share these encodings and differ only in how a failure is
// reported:
//   StreamHelper               FileIOException 2001 (write) / 2004 (read)
//   Pelk::Sorv2::StoreIO       SorvException 501 (write) / 502 (read), the
//                              codes of the store sections
// A failure is a stream in fail or bad state after the write or read, or a
// read that delivered fewer bytes than asked. A failed primitive leaves the
// stream failed; the value passed by reference may be partly written.
//
// The streams are narrow binary streams owned by the caller; nothing here
// opens, closes or seeks them (BytesLeft excepted, which restores the
// position). Stateless, so safe from any thread for distinct streams.
#ifndef PELK_SORV2_FOUNDATIONS_STREAM_HELPER_H_
#define PELK_SORV2_FOUNDATIONS_STREAM_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// How a failed primitive is reported.
struct PELK_SORV_API FileIOFailure {
  [[noreturn]] static void Write();  // FileIOException 2001
  [[noreturn]] static void Read();   // FileIOException 2004
};
struct PELK_SORV_API StoreFailure {
  [[noreturn]] static void Write();  // SorvException 501
  [[noreturn]] static void Read();   // SorvException 502
};

// The primitives, reporting failures through `Failure`. Instantiated once
// for each policy (in stream_helper.cc); use StreamHelper or StoreIO.
template <typename Failure>
class PELK_SORV_API StreamPrimitives {
 public:
  static void WriteBool(std::ostream* os, bool value);
  static void WriteByte(std::ostream* os, uint8_t value);
  static void WriteShort(std::ostream* os, int16_t value);
  static void WriteUShort(std::ostream* os, uint16_t value);
  static void WriteLong(std::ostream* os, int32_t value);
  static void WriteULong(std::ostream* os, uint32_t value);
  static void WriteInt64(std::ostream* os, int64_t value);
  static void WriteUInt64(std::ostream* os, uint64_t value);
  static void WriteFloat(std::ostream* os, float value);
  static void WriteDouble(std::ostream* os, double value);
  // A raw block, written as it is.
  static void WriteBytes(std::ostream* os, const void* data, size_t size);
  // Arrays of fixed-width values, each element little-endian.
  static void WriteUShorts(std::ostream* os, std::span<const uint16_t> values);
  static void WriteULongs(std::ostream* os, std::span<const uint32_t> values);
  static void WriteUInt64s(std::ostream* os, std::span<const uint64_t> values);
  static void WriteFloats(std::ostream* os, std::span<const float> values);
  static void WriteUnits(std::ostream* os, std::u16string_view units);

  static void ReadBool(std::istream* is, bool& value);  // any non-zero byte is true
  static void ReadByte(std::istream* is, uint8_t& value);
  static void ReadShort(std::istream* is, int16_t& value);
  static void ReadUShort(std::istream* is, uint16_t& value);
  static void ReadLong(std::istream* is, int32_t& value);
  static void ReadULong(std::istream* is, uint32_t& value);
  static void ReadInt64(std::istream* is, int64_t& value);
  static void ReadUInt64(std::istream* is, uint64_t& value);
  static void ReadFloat(std::istream* is, float& value);
  static void ReadDouble(std::istream* is, double& value);
  static void ReadBytes(std::istream* is, void* data, size_t size);
  static void ReadUShorts(std::istream* is, std::span<uint16_t> values);
  static void ReadULongs(std::istream* is, std::span<uint32_t> values);
  static void ReadUInt64s(std::istream* is, std::span<uint64_t> values);
  static void ReadFloats(std::istream* is, std::span<float> values);
  static void ReadUnits(std::istream* is, std::span<char16_t> units);
};

extern template class StreamPrimitives<FileIOFailure>;
extern template class StreamPrimitives<StoreFailure>;

// The primitives for the store sections: a failed write raises
// SorvException 501, a failed or short read 502. Loaders read through
// SectionReader, which picks the policy of their section.
class PELK_SORV_API StoreIO : public StreamPrimitives<StoreFailure> {};

}  // namespace Pelk::Sorv2

// The primitives of every stream section that reports failures as
// FileIOException, and the String encoding.
class PELK_SORV_API StreamHelper : public Pelk::Sorv2::StreamPrimitives<Pelk::Sorv2::FileIOFailure> {
 public:
  // The count 2 x (units + 1), then the units and one zero unit.
  static void WriteString(std::ostream* os, const std::u16string& value);
  // Reads the byte count, then the text in chunks of at most 1024 bytes;
  // each chunk contributes its units up to its first zero unit.
  static void ReadString(std::istream* is, std::u16string& value);

  // Bytes between the read position and the end of the stream, for checking
  // a count before allocating for it; UINT64_MAX when the stream cannot
  // tell (not seekable). The read position is left where it was.
  static uint64_t BytesLeft(std::istream* is);
};

#endif  // PELK_SORV2_FOUNDATIONS_STREAM_HELPER_H_
