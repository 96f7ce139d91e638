/*
 * Reads, skips and repositions a loader's input stream, turning a short stream or a failed seek
 * into a SorvException. Requests above kUnmeasuredRead are measured before any byte is consumed;
 * smaller ones rely on the read itself to show a shortfall.
 */
#include "storage/stream_bounds.h"

#include <limits>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

constexpr uint64_t kUnmeasuredRead = 64 * 1024;

}  // namespace

uint32_t ReadU32(std::istream* in) {
  uint32_t v = 0;
  StoreIO::ReadULong(in, v);
  return v;
}

void CheckReadable(std::istream* in, uint64_t bytes) {
  if (bytes > kUnmeasuredRead) StoreIO::RequireBytes(in, bytes);
}

void SkipBytes(std::istream* in, uint64_t bytes) {
  if (bytes <= kUnmeasuredRead) {
    in->ignore(static_cast<std::streamsize>(bytes));
    // Reaching the end early makes ignore() set only eofbit, so the count of extracted bytes is
    // what reveals a short stream.
    if (static_cast<uint64_t>(in->gcount()) != bytes || in->bad()) {
      throw SorvException(SorvException::DiskReadError);
    }
    return;
  }
  // A seek beyond the end can succeed on a file stream, so the remaining length is checked first.
  StoreIO::RequireBytes(in, bytes);
  in->seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
  if (!*in) throw SorvException(SorvException::DiskReadError);
}

uint32_t TellPos32(std::istream* in) {
  const std::istream::pos_type here = in->tellg();
  if (here == std::istream::pos_type(-1)) throw SorvException(SorvException::DiskReadError);
  const auto offset = static_cast<std::streamoff>(here);
  if (offset < 0 || offset > 0xFFFFFFFFLL) throw SorvException(SorvException::InconsistentState);
  return static_cast<uint32_t>(offset);
}

void SeekPos(std::istream* in, uint64_t pos) {
  if (pos > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) {
    throw SorvException(SorvException::DiskReadError);
  }
  in->clear();
  in->seekg(static_cast<std::streamoff>(pos), std::ios::beg);
  if (!*in) throw SorvException(SorvException::DiskReadError);
}

}  // namespace Pelk::Sorv2
