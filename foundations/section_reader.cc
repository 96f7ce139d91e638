/*
 * Reads typed values from a stream for code that loads file sections, and reports failures in one
 * of two ways. The m_failure setting picks the family of read functions for each call, so the same
 * parsing code serves both kinds of caller. On top of the plain reads come checks of flags,
 * versions, sizes and positions; values that were read but make no sense raise a SorvException
 * instead of a read failure.
 */
#include "pelk/sorv2/foundations/section_reader.h"

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

using Store = StoreIO;
using File = StreamHelper;

// Sizes up to this limit are not compared with the rest of the stream beforehand; a shortfall
// shows when the bytes are read.
constexpr uint64_t kUnmeasuredRead = 64 * 1024;

}  // namespace

void SectionReader::Fail() const {
  if (m_failure == Failure::kFileRead) FileIOFailure::Read();
  StoreFailure::Read();
}

// Both functions have the same signature, so the choice between them is made here once for all the
// single-value reads below.
template <typename T>
T SectionReader::Get(void (*file)(std::istream*, T&), void (*store)(std::istream*, T&)) {
  T value{};
  (m_failure == Failure::kFileRead ? file : store)(m_in, value);
  return value;
}

uint8_t SectionReader::Byte() { return Get<uint8_t>(&File::ReadByte, &Store::ReadByte); }
int16_t SectionReader::Short() { return Get<int16_t>(&File::ReadShort, &Store::ReadShort); }
uint16_t SectionReader::UShort() { return Get<uint16_t>(&File::ReadUShort, &Store::ReadUShort); }
int32_t SectionReader::Long() { return Get<int32_t>(&File::ReadLong, &Store::ReadLong); }
uint32_t SectionReader::ULong() { return Get<uint32_t>(&File::ReadULong, &Store::ReadULong); }
int64_t SectionReader::Int64() { return Get<int64_t>(&File::ReadInt64, &Store::ReadInt64); }
uint64_t SectionReader::UInt64() { return Get<uint64_t>(&File::ReadUInt64, &Store::ReadUInt64); }
float SectionReader::Float() { return Get<float>(&File::ReadFloat, &Store::ReadFloat); }
double SectionReader::Double() { return Get<double>(&File::ReadDouble, &Store::ReadDouble); }

void SectionReader::Bytes(void* data, size_t size) {
  (m_failure == Failure::kFileRead ? &File::ReadBytes : &Store::ReadBytes)(m_in, data, size);
}
void SectionReader::ULongs(std::span<uint32_t> values) {
  (m_failure == Failure::kFileRead ? &File::ReadULongs : &Store::ReadULongs)(m_in, values);
}
void SectionReader::UInt64s(std::span<uint64_t> values) {
  (m_failure == Failure::kFileRead ? &File::ReadUInt64s : &Store::ReadUInt64s)(m_in, values);
}
void SectionReader::Floats(std::span<float> values) {
  (m_failure == Failure::kFileRead ? &File::ReadFloats : &Store::ReadFloats)(m_in, values);
}
void SectionReader::Units(std::span<char16_t> units) {
  (m_failure == Failure::kFileRead ? &File::ReadUnits : &Store::ReadUnits)(m_in, units);
}

// Only 0 and 1 are valid; any other byte means the section is damaged or the reader is out of step
// with it.
bool SectionReader::Flag() {
  const uint8_t byte = Byte();
  if (byte > 1) throw SorvException(SorvException::InconsistentState);
  return byte == 1;
}

// Both bounds are inclusive, so with newest 3 and oldest 2, versions 1 and 4 are refused.
int32_t SectionReader::Version(int32_t newest, int32_t oldest) {
  const int32_t version = Long();
  if (version > newest || version < oldest) throw SorvException(SorvException::WrongVersion);
  return version;
}

uint32_t SectionReader::UnsignedVersion(uint32_t newest, uint32_t oldest) {
  const uint32_t version = ULong();
  if (version > newest || version < oldest) throw SorvException(SorvException::WrongVersion);
  return version;
}

// Lets a caller check a large size before allocating or seeking for it. Sizes up to 64 KiB pass
// without measuring.
void SectionReader::Require(uint64_t bytes) {
  if (bytes > kUnmeasuredRead && StreamHelper::BytesLeft(m_in) < bytes) Fail();
}

void SectionReader::Skip(uint64_t bytes) {
  if (bytes <= kUnmeasuredRead) {
    m_in->ignore(static_cast<std::streamsize>(bytes));
    // ignore stops quietly at the end of the stream, so the count shows whether all bytes were
    // there.
    if (static_cast<uint64_t>(m_in->gcount()) != bytes || m_in->bad()) Fail();
    return;
  }
  // A seek beyond the end of a file can succeed, so the remaining length has to be checked first.
  Require(bytes);
  m_in->seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
  if (!*m_in) Fail();
}

void SectionReader::Seek(uint64_t pos) {
  // A larger value would turn negative in the cast to streamoff.
  if (pos > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) Fail();
  // Clears an end-of-file or failure state left by earlier reads, which would otherwise make the
  // seek fail.
  m_in->clear();
  m_in->seekg(static_cast<std::streamoff>(pos), std::ios::beg);
  if (!*m_in) Fail();
}

// For offsets kept in 32 bits: 0xFFFFFFFF still fits, and one more raises InconsistentState rather
// than being cut to 0. A stream that cannot tell its position counts as a read failure.
uint32_t SectionReader::Tell32() {
  const std::istream::pos_type here = m_in->tellg();
  if (here == std::istream::pos_type(-1)) Fail();
  const auto offset = static_cast<std::streamoff>(here);
  if (offset < 0 || offset > 0xFFFFFFFFLL) throw SorvException(SorvException::InconsistentState);
  return static_cast<uint32_t>(offset);
}

}  // namespace Pelk::Sorv2
