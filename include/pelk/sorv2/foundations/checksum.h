// CRC-32C (Castagnoli) of the files the library writes, and the trailer that
// carries it.
//
// A file written through ChecksumWriter ends with a 12-byte trailer after its
// own layout: the 8 bytes "PELKCRC1" and the CRC-32C (u32, little-endian) of
// every byte before the trailer. A loader first calls VerifyFileChecksum,
// which reads the whole file once and raises when the trailer does not match
// (a file without a trailer, written before trailers existed, passes), then
// reads the layout and calls RequireContentEnd, so that bytes the layout does
// not account for (a damaged trailer among them) are refused too.
//
// CRC-32C detects every damaged run of up to 32 bits, so a single changed
// byte anywhere in such a file is always an error.
//
// Stateless functions are safe from any thread; a ChecksumWriter belongs to
// the thread that writes through it.
#ifndef PELK_SORV2_FOUNDATIONS_CHECKSUM_H_
#define PELK_SORV2_FOUNDATIONS_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

inline constexpr char kChecksumTrailerMagic[8] = {'P', 'E', 'L', 'K', 'C', 'R', 'C', '1'};
inline constexpr size_t kChecksumTrailerBytes = 12;

// The CRC-32C of `size` bytes appended to the bytes whose CRC-32C is `crc`
// (0 for the empty sequence).
PELK_SORV_API uint32_t Crc32c(uint32_t crc, const void* data, size_t size);

// An output buffer that hands every byte on to `target` and keeps the
// CRC-32C of what it handed on. Asking its stream for the write position
// (tellp) gives the target's position.
class PELK_SORV_API ChecksumWriter : public std::streambuf {
 public:
  explicit ChecksumWriter(std::streambuf* target);
  ~ChecksumWriter() override;
  ChecksumWriter(const ChecksumWriter&) = delete;
  ChecksumWriter& operator=(const ChecksumWriter&) = delete;

  // The CRC-32C of every byte written so far (buffered ones included).
  uint32_t Crc();
  // Hands on what is buffered, then writes the trailer for everything
  // before it. Returns false when the target refused a byte.
  bool FinishWithTrailer();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

 private:
  bool Drain();

  std::streambuf* m_target;  // not owned
  std::vector<char> m_buffer;
  uint32_t m_crc = 0;
  bool m_failed = false;
};

// What VerifyFileChecksum found.
struct PELK_SORV_API CheckedFile {
  uint64_t contentBytes = 0;  // bytes before the trailer (the whole file without one)
  bool hasTrailer = false;
  uint32_t crc = 0;           // of the content, whether or not a trailer carries it
};

// Reads `in` (a file opened for reading, at any position) from start to end.
// Raises SorvException 507, naming `path`, when the file ends with a trailer
// whose checksum does not match the bytes before it, and FileIOException
// 2004 naming it when it cannot be read. Leaves `in` at offset 0.
PELK_SORV_API CheckedFile VerifyFileChecksum(std::istream& in, const std::string& path);

// Only where the content of `in` ends, from its trailer, without reading
// the content: crc is the trailer's (0 without one), not yet verified.
// Raises FileIOException 2004 naming `path` when it cannot be read. Leaves
// `in` at offset 0.
PELK_SORV_API CheckedFile FindFileContent(std::istream& in, const std::string& path);

// Raises SorvException 507 naming `path` unless the loader that read the
// layout of `file` from `in` stopped exactly where its content ends.
PELK_SORV_API void RequireContentEnd(std::istream& in, const CheckedFile& file,
                                     const std::string& path);

// The sentence that the 507 of a damaged file carries as its argument.
PELK_SORV_API std::string DamagedFileText(const std::string& path, const std::string& what);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_CHECKSUM_H_
