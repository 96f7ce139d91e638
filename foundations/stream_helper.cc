// One implementation of the little-endian primitives, instantiated for the
// two ways of reporting a failure (see stream_helper.h).
#include "pelk/sorv2/foundations/stream_helper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace {

struct FileIOFailure {
  [[noreturn]] static void Write() { throw Pelk::FileIOException(Pelk::eErrFileWrite); }
  [[noreturn]] static void Read() { throw Pelk::FileIOException(Pelk::eErrFileRead); }
};

struct StoreFailure {
  [[noreturn]] static void Write() {
    throw Pelk::Sorv2::SorvException(Pelk::Sorv2::SorvException::DiskWriteError);
  }
  [[noreturn]] static void Read() {
    throw Pelk::Sorv2::SorvException(Pelk::Sorv2::SorvException::DiskReadError);
  }
};

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Unsigned integers of each width, used to move bits without conversion.
template <size_t N> struct UnsignedOf;
template <> struct UnsignedOf<1> { using type = uint8_t; };
template <> struct UnsignedOf<2> { using type = uint16_t; };
template <> struct UnsignedOf<4> { using type = uint32_t; };
template <> struct UnsignedOf<8> { using type = uint64_t; };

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
    bits |= static_cast<decltype(bits)>(static_cast<decltype(bits)>(in[i]) << (8 * i));
  }
  return std::bit_cast<T>(bits);
}

template <typename Failure>
struct Codec {
  static void Bytes(std::ostream* os, const void* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) Failure::Write();
    os->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (os->fail()) Failure::Write();
  }

  static void Bytes(std::istream* is, void* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) Failure::Read();
    is->read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    if (is->fail() || static_cast<size_t>(is->gcount()) != size) Failure::Read();
  }

  template <typename T>
  static void Put(std::ostream* os, T value) {
    unsigned char buffer[sizeof(T)];
    Encode(value, buffer);
    Bytes(os, buffer, sizeof(T));
  }

  template <typename T>
  static void Get(std::istream* is, T& value) {
    unsigned char buffer[sizeof(T)];
    Bytes(is, buffer, sizeof(T));
    value = Decode<T>(buffer);
  }

  // Arrays go out in blocks: as they are on a little-endian host, through a
  // small conversion buffer elsewhere.
  template <typename T>
  static void PutArray(std::ostream* os, std::span<const T> values) {
    if constexpr (kLittleEndianHost) {
      Bytes(os, values.data(), values.size_bytes());
    } else {
      unsigned char buffer[4096];
      constexpr size_t kPerBlock = sizeof(buffer) / sizeof(T);
      for (size_t done = 0; done < values.size(); done += kPerBlock) {
        const size_t n = std::min(kPerBlock, values.size() - done);
        for (size_t i = 0; i < n; ++i) Encode(values[done + i], buffer + i * sizeof(T));
        Bytes(os, buffer, n * sizeof(T));
      }
    }
  }

  template <typename T>
  static void GetArray(std::istream* is, std::span<T> values) {
    if constexpr (kLittleEndianHost) {
      Bytes(is, values.data(), values.size_bytes());
    } else {
      unsigned char buffer[4096];
      constexpr size_t kPerBlock = sizeof(buffer) / sizeof(T);
      for (size_t done = 0; done < values.size(); done += kPerBlock) {
        const size_t n = std::min(kPerBlock, values.size() - done);
        Bytes(is, buffer, n * sizeof(T));
        for (size_t i = 0; i < n; ++i) values[done + i] = Decode<T>(buffer + i * sizeof(T));
      }
    }
  }
};

using FileCodec = Codec<FileIOFailure>;
using StoreCodec = Codec<StoreFailure>;

}  // namespace

// --- StreamHelper -------------------------------------------------------------

void StreamHelper::WriteBool(std::ostream* os, bool value) {
  FileCodec::Put<uint8_t>(os, value ? 1 : 0);
}
void StreamHelper::WriteByte(std::ostream* os, uint8_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteShort(std::ostream* os, int16_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteUShort(std::ostream* os, uint16_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteLong(std::ostream* os, int32_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteULong(std::ostream* os, uint32_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteInt64(std::ostream* os, int64_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteUInt64(std::ostream* os, uint64_t value) { FileCodec::Put(os, value); }
void StreamHelper::WriteFloat(std::ostream* os, float value) { FileCodec::Put(os, value); }
void StreamHelper::WriteDouble(std::ostream* os, double value) { FileCodec::Put(os, value); }

void StreamHelper::WriteString(std::ostream* os, const std::u16string& value) {
  const size_t bytes = 2 * (value.size() + 1);
  if (bytes > std::numeric_limits<uint32_t>::max()) FileIOFailure::Write();
  WriteULong(os, static_cast<uint32_t>(bytes));
  // The units and the terminator in one write: c_str() holds the zero unit.
  FileCodec::PutArray<char16_t>(os, std::span<const char16_t>(value.c_str(), value.size() + 1));
}

void StreamHelper::WriteBytes(std::ostream* os, const void* data, size_t size) {
  FileCodec::Bytes(os, data, size);
}
void StreamHelper::WriteUShorts(std::ostream* os, std::span<const uint16_t> values) {
  FileCodec::PutArray(os, values);
}
void StreamHelper::WriteULongs(std::ostream* os, std::span<const uint32_t> values) {
  FileCodec::PutArray(os, values);
}
void StreamHelper::WriteUInt64s(std::ostream* os, std::span<const uint64_t> values) {
  FileCodec::PutArray(os, values);
}
void StreamHelper::WriteFloats(std::ostream* os, std::span<const float> values) {
  FileCodec::PutArray(os, values);
}
void StreamHelper::WriteUnits(std::ostream* os, std::u16string_view units) {
  FileCodec::PutArray(os, std::span<const char16_t>(units.data(), units.size()));
}

void StreamHelper::ReadBool(std::istream* is, bool& value) {
  uint8_t byte;
  FileCodec::Get(is, byte);
  value = byte != 0;
}
void StreamHelper::ReadByte(std::istream* is, uint8_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadShort(std::istream* is, int16_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadUShort(std::istream* is, uint16_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadLong(std::istream* is, int32_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadULong(std::istream* is, uint32_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadInt64(std::istream* is, int64_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadUInt64(std::istream* is, uint64_t& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadFloat(std::istream* is, float& value) { FileCodec::Get(is, value); }
void StreamHelper::ReadDouble(std::istream* is, double& value) { FileCodec::Get(is, value); }

void StreamHelper::ReadString(std::istream* is, std::u16string& value) {
  constexpr uint32_t kChunkBytes = 1024;
  uint32_t total;
  ReadULong(is, total);
  value.clear();
  // The chunk buffer holds one spare zero unit, so a chunk without a zero
  // of its own still ends.
  char16_t units[kChunkBytes / 2 + 1];
  for (uint32_t done = 0; done < total;) {
    const uint32_t chunk = std::min(kChunkBytes, total - done);
    std::memset(units, 0, sizeof(units));
    unsigned char raw[kChunkBytes];
    FileCodec::Bytes(is, raw, chunk);
    for (uint32_t i = 0; i + 1 < chunk; i += 2) units[i / 2] = Decode<char16_t>(raw + i);
    value.append(units);  // up to the first zero unit
    done += chunk;
  }
}

void StreamHelper::ReadBytes(std::istream* is, void* data, size_t size) {
  FileCodec::Bytes(is, data, size);
}
void StreamHelper::ReadUShorts(std::istream* is, std::span<uint16_t> values) {
  FileCodec::GetArray(is, values);
}
void StreamHelper::ReadULongs(std::istream* is, std::span<uint32_t> values) {
  FileCodec::GetArray(is, values);
}
void StreamHelper::ReadUInt64s(std::istream* is, std::span<uint64_t> values) {
  FileCodec::GetArray(is, values);
}
void StreamHelper::ReadFloats(std::istream* is, std::span<float> values) {
  FileCodec::GetArray(is, values);
}
void StreamHelper::ReadUnits(std::istream* is, std::span<char16_t> units) {
  FileCodec::GetArray(is, units);
}

uint64_t StreamHelper::BytesLeft(std::istream* is) {
  constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
  if (!*is) return kUnknown;
  const std::istream::pos_type here = is->tellg();
  if (here == std::istream::pos_type(-1)) return kUnknown;
  is->seekg(0, std::ios::end);
  const std::istream::pos_type end = is->tellg();
  is->seekg(here);
  if (end == std::istream::pos_type(-1) || !*is) {
    is->clear();
    is->seekg(here);
    return kUnknown;
  }
  return end >= here ? static_cast<uint64_t>(end - here) : 0;
}

// --- StoreIO ------------------------------------------------------------------

namespace Pelk::Sorv2 {

void StoreIO::WriteBool(std::ostream* os, bool value) {
  StoreCodec::Put<uint8_t>(os, value ? 1 : 0);
}
void StoreIO::WriteByte(std::ostream* os, uint8_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteShort(std::ostream* os, int16_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteUShort(std::ostream* os, uint16_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteLong(std::ostream* os, int32_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteULong(std::ostream* os, uint32_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteInt64(std::ostream* os, int64_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteUInt64(std::ostream* os, uint64_t value) { StoreCodec::Put(os, value); }
void StoreIO::WriteFloat(std::ostream* os, float value) { StoreCodec::Put(os, value); }
void StoreIO::WriteDouble(std::ostream* os, double value) { StoreCodec::Put(os, value); }
void StoreIO::WriteBytes(std::ostream* os, const void* data, size_t size) {
  StoreCodec::Bytes(os, data, size);
}
void StoreIO::WriteUShorts(std::ostream* os, std::span<const uint16_t> values) {
  StoreCodec::PutArray(os, values);
}
void StoreIO::WriteULongs(std::ostream* os, std::span<const uint32_t> values) {
  StoreCodec::PutArray(os, values);
}
void StoreIO::WriteUInt64s(std::ostream* os, std::span<const uint64_t> values) {
  StoreCodec::PutArray(os, values);
}
void StoreIO::WriteFloats(std::ostream* os, std::span<const float> values) {
  StoreCodec::PutArray(os, values);
}
void StoreIO::WriteUnits(std::ostream* os, std::u16string_view units) {
  StoreCodec::PutArray(os, std::span<const char16_t>(units.data(), units.size()));
}

void StoreIO::ReadBool(std::istream* is, bool& value) {
  uint8_t byte;
  StoreCodec::Get(is, byte);
  value = byte != 0;
}
void StoreIO::ReadByte(std::istream* is, uint8_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadShort(std::istream* is, int16_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadUShort(std::istream* is, uint16_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadLong(std::istream* is, int32_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadULong(std::istream* is, uint32_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadInt64(std::istream* is, int64_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadUInt64(std::istream* is, uint64_t& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadFloat(std::istream* is, float& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadDouble(std::istream* is, double& value) { StoreCodec::Get(is, value); }
void StoreIO::ReadBytes(std::istream* is, void* data, size_t size) {
  StoreCodec::Bytes(is, data, size);
}
void StoreIO::ReadUShorts(std::istream* is, std::span<uint16_t> values) {
  StoreCodec::GetArray(is, values);
}
void StoreIO::ReadULongs(std::istream* is, std::span<uint32_t> values) {
  StoreCodec::GetArray(is, values);
}
void StoreIO::ReadUInt64s(std::istream* is, std::span<uint64_t> values) {
  StoreCodec::GetArray(is, values);
}
void StoreIO::ReadFloats(std::istream* is, std::span<float> values) {
  StoreCodec::GetArray(is, values);
}
void StoreIO::ReadUnits(std::istream* is, std::span<char16_t> units) {
  StoreCodec::GetArray(is, units);
}

void StoreIO::RequireBytes(std::istream* is, uint64_t bytes) {
  if (StreamHelper::BytesLeft(is) < bytes) StoreFailure::Read();
}

}  // namespace Pelk::Sorv2
