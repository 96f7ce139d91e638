// One implementation of the little-endian primitives, instantiated for the
// two ways of reporting a failure (see stream_helper.h).
#include "pelk/sorv2/foundations/stream_helper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

// All four functions throw and never return. PutBytes and GetBytes depend on that: they have no
// return after a failure call and would otherwise carry on with the rejected size.
void FileIOFailure::Write() { throw FileIOException(eErrFileWrite); }
void FileIOFailure::Read() { throw FileIOException(eErrFileRead); }
void StoreFailure::Write() { throw SorvException(SorvException::DiskWriteError); }
void StoreFailure::Read() { throw SorvException(SorvException::DiskReadError); }

namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Unsigned integers of each width, used to move bits without conversion.
template <size_t N> struct UnsignedOf;
// The primary template has no definition, so a value of any other width fails to compile instead
// of being stored in an unexpected size.
template <> struct UnsignedOf<1> { using type = uint8_t; };
template <> struct UnsignedOf<2> { using type = uint16_t; };
template <> struct UnsignedOf<4> { using type = uint32_t; };
template <> struct UnsignedOf<8> { using type = uint64_t; };

// Shifts the raw bits out lowest byte first, which gives the same bytes on any host: the uint16_t
// 0x1234 becomes 0x34, 0x12. Floating-point values keep their exact bit pattern because bit_cast
// does not convert them.
template <typename T>
void Encode(T value, unsigned char* out) {
  auto bits = std::bit_cast<typename UnsignedOf<sizeof(T)>::type>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

template <typename T>
T Decode(const unsigned char* in) {
  typename UnsignedOf<sizeof(T)>::type bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // The inner cast widens the byte before the shift; a plain byte would be promoted to int, too
    // narrow for the shifts of up to 56 bits that an 8-byte value needs. The outer cast brings
    // narrow types back from int.
    bits |= static_cast<decltype(bits)>(static_cast<decltype(bits)>(in[i]) << (8 * i));
  }
  return std::bit_cast<T>(bits);
}

template <typename Failure>
void PutBytes(std::ostream* os, const void* data, size_t size) {
  // streamsize is signed, so a larger size would turn into a negative count in the cast below.
  if (size > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) Failure::Write();
  os->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Reports what the stream knows at this point. Bytes still held in its buffer can fail later, at
  // a flush or a following write.
  if (os->fail()) Failure::Write();
}

template <typename Failure>
void GetBytes(std::istream* is, void* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) Failure::Read();
  is->read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  // A short read counts as a failure, even at the end of the stream. The destination may then
  // already hold the bytes that did arrive.
  if (is->fail() || static_cast<size_t>(is->gcount()) != size) Failure::Read();
}

template <typename Failure, typename T>
void Put(std::ostream* os, T value) {
  unsigned char buffer[sizeof(T)];
  Encode(value, buffer);
  PutBytes<Failure>(os, buffer, sizeof(T));
}

// Decodes from a local buffer after the whole read has succeeded, so a failed read leaves the
// caller's value as it was.
template <typename Failure, typename T>
void Get(std::istream* is, T& value) {
  unsigned char buffer[sizeof(T)];
  GetBytes<Failure>(is, buffer, sizeof(T));
  value = Decode<T>(buffer);
}

// Arrays go out in one block on a little-endian host, through a small
// conversion buffer elsewhere.
template <typename Failure, typename T>
void PutArray(std::ostream* os, std::span<const T> values) {
  // Memory already has the byte order of the stream here, so both branches produce the same bytes.
  // No element count is written; the reader has to know it.
  if constexpr (kLittleEndianHost) {
    PutBytes<Failure>(os, values.data(), values.size_bytes());
  } else {
    unsigned char buffer[4096];
    // Element sizes of 1, 2, 4 and 8 divide 4096 evenly, so no element is split between blocks.
    // With 4-byte elements a block holds 1024, and 2500 elements go out as 1024, 1024 and 452.
    constexpr size_t kPerBlock = sizeof(buffer) / sizeof(T);
    for (size_t done = 0; done < values.size(); done += kPerBlock) {
      const size_t n = std::min(kPerBlock, values.size() - done);
      for (size_t i = 0; i < n; ++i) Encode(values[done + i], buffer + i * sizeof(T));
      PutBytes<Failure>(os, buffer, n * sizeof(T));
    }
  }
}

// Fills exactly the span it is given, so the caller sizes the storage first. A failure part way
// can leave the front of the span overwritten.
template <typename Failure, typename T>
void GetArray(std::istream* is, std::span<T> values) {
  if constexpr (kLittleEndianHost) {
    GetBytes<Failure>(is, values.data(), values.size_bytes());
  } else {
    unsigned char buffer[4096];
    constexpr size_t kPerBlock = sizeof(buffer) / sizeof(T);
    for (size_t done = 0; done < values.size(); done += kPerBlock) {
      const size_t n = std::min(kPerBlock, values.size() - done);
      GetBytes<Failure>(is, buffer, n * sizeof(T));
      for (size_t i = 0; i < n; ++i) values[done + i] = Decode<T>(buffer + i * sizeof(T));
    }
  }
}

}  // namespace

template <typename F>
void StreamPrimitives<F>::WriteBool(std::ostream* os, bool value) {
  // Stored as a uint8_t, so the format does not depend on sizeof(bool).
  Put<F, uint8_t>(os, value ? 1 : 0);
}
template <typename F>
void StreamPrimitives<F>::WriteByte(std::ostream* os, uint8_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteShort(std::ostream* os, int16_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteUShort(std::ostream* os, uint16_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteLong(std::ostream* os, int32_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteULong(std::ostream* os, uint32_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteInt64(std::ostream* os, int64_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteUInt64(std::ostream* os, uint64_t value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteFloat(std::ostream* os, float value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteDouble(std::ostream* os, double value) { Put<F>(os, value); }
template <typename F>
void StreamPrimitives<F>::WriteBytes(std::ostream* os, const void* data, size_t size) {
  PutBytes<F>(os, data, size);
}
template <typename F>
void StreamPrimitives<F>::WriteUShorts(std::ostream* os, std::span<const uint16_t> values) {
  PutArray<F>(os, values);
}
template <typename F>
void StreamPrimitives<F>::WriteULongs(std::ostream* os, std::span<const uint32_t> values) {
  PutArray<F>(os, values);
}
template <typename F>
void StreamPrimitives<F>::WriteUInt64s(std::ostream* os, std::span<const uint64_t> values) {
  PutArray<F>(os, values);
}
template <typename F>
void StreamPrimitives<F>::WriteFloats(std::ostream* os, std::span<const float> values) {
  PutArray<F>(os, values);
}
template <typename F>
void StreamPrimitives<F>::WriteUnits(std::ostream* os, std::u16string_view units) {
  // Writes neither a length nor a terminator; WriteString adds both around this call.
  PutArray<F>(os, std::span<const char16_t>(units.data(), units.size()));
}

template <typename F>
void StreamPrimitives<F>::ReadBool(std::istream* is, bool& value) {
  uint8_t byte;
  Get<F>(is, byte);
  // Goes through a byte because a bool made directly from bits other than 0 or 1 would be
  // undefined; any nonzero byte reads as true.
  value = byte != 0;
}
template <typename F>
void StreamPrimitives<F>::ReadByte(std::istream* is, uint8_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadShort(std::istream* is, int16_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadUShort(std::istream* is, uint16_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadLong(std::istream* is, int32_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadULong(std::istream* is, uint32_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadInt64(std::istream* is, int64_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadUInt64(std::istream* is, uint64_t& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadFloat(std::istream* is, float& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadDouble(std::istream* is, double& value) { Get<F>(is, value); }
template <typename F>
void StreamPrimitives<F>::ReadBytes(std::istream* is, void* data, size_t size) {
  GetBytes<F>(is, data, size);
}
template <typename F>
void StreamPrimitives<F>::ReadUShorts(std::istream* is, std::span<uint16_t> values) {
  GetArray<F>(is, values);
}
template <typename F>
void StreamPrimitives<F>::ReadULongs(std::istream* is, std::span<uint32_t> values) {
  GetArray<F>(is, values);
}
template <typename F>
void StreamPrimitives<F>::ReadUInt64s(std::istream* is, std::span<uint64_t> values) {
  GetArray<F>(is, values);
}
template <typename F>
void StreamPrimitives<F>::ReadFloats(std::istream* is, std::span<float> values) {
  GetArray<F>(is, values);
}
template <typename F>
void StreamPrimitives<F>::ReadUnits(std::istream* is, std::span<char16_t> units) {
  GetArray<F>(is, units);
}

// The member bodies are defined in this source file, so another failure policy needs its own
// instantiation here to link.
template class StreamPrimitives<FileIOFailure>;
template class StreamPrimitives<StoreFailure>;

}  // namespace Pelk::Sorv2

using Pelk::Sorv2::FileIOFailure;

// The prefix counts bytes, not units, and includes the zero terminator: "ab" gives 2 * (2 + 1) =
// 6, followed by three units. An empty string is stored as the length 2 and one zero unit.
void StreamHelper::WriteString(std::ostream* os, const std::u16string& value) {
  const size_t bytes = 2 * (value.size() + 1);
  // Checked before the first write, so a string too long for the 32-bit prefix leaves nothing in
  // the stream.
  if (bytes > std::numeric_limits<uint32_t>::max()) FileIOFailure::Write();
  WriteULong(os, static_cast<uint32_t>(bytes));
  // The units and the terminator in one write: c_str() holds the zero unit.
  WriteUnits(os, std::u16string_view(value.c_str(), value.size() + 1));
}

// Reads in chunks of at most 1024 bytes, so the string grows with the data that really arrives and
// a wrong prefix does not cause one huge allocation. A string of 600 units has 1202 bytes: the
// first chunk adds 512 units, the second, of 178 bytes, adds 88 and ends at the terminator. A
// prefix of 0 gives an empty string.
void StreamHelper::ReadString(std::istream* is, std::u16string& value) {
  constexpr uint32_t kChunkBytes = 1024;
  uint32_t total;
  ReadULong(is, total);
  value.clear();
  // One spare zero unit after the chunk, so that a chunk without a zero of
  // its own still ends.
  char16_t units[kChunkBytes / 2 + 1];
  unsigned char raw[kChunkBytes];
  for (uint32_t done = 0; done < total;) {
    const uint32_t chunk = std::min(kChunkBytes, total - done);
    ReadBytes(is, raw, chunk);
    // Clears the units of the previous chunk; otherwise a shorter last chunk without a terminator
    // would run on into them.
    std::memset(units, 0, sizeof(units));
    // The bound skips an odd last byte, which is consumed but forms no unit. The chunk size is
    // even, so no unit straddles two chunks.
    for (uint32_t i = 0; i + 1 < chunk; i += 2) units[i / 2] = Pelk::Sorv2::Decode<char16_t>(raw + i);
    value.append(units);  // up to the first zero unit
    done += chunk;
  }
}

// Measures by seeking to the end and back. The largest uint64_t stands for an unknown length, as
// with a stream that cannot seek, so a caller's check of a size against the result then lets any
// size pass.
uint64_t StreamHelper::BytesLeft(std::istream* is) {
  constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
  if (!*is) return kUnknown;
  const std::istream::pos_type here = is->tellg();
  if (here == std::istream::pos_type(-1)) return kUnknown;
  is->seekg(0, std::ios::end);
  const std::istream::pos_type end = is->tellg();
  if (end == std::istream::pos_type(-1) || !*is) {
    // The error state has to go first, because seekg does nothing on a failed stream and the old
    // position would be lost.
    is->clear();
    is->seekg(here);
    return kUnknown;
  }
  is->seekg(here);
  return end >= here ? static_cast<uint64_t>(end - here) : 0;
}
