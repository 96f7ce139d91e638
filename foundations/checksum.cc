// CRC-32C with the SSE 4.2 instruction where the processor has it, a table
// otherwise; the writer buffer and the trailer checks of checksum.h.
#include "pelk/sorv2/foundations/checksum.h"

#include <nmmintrin.h>

#include <array>
#include <cstring>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

namespace {

// In reflected form the lowest bit is the first bit of the message, so the table code shifts
// right. The processor instruction has this same polynomial built in, so changing the constant
// would make the two paths disagree.
constexpr uint32_t kPolynomial = 0x82F63B78;  // Castagnoli, reflected
constexpr size_t kWriterBuffer = 64 * 1024;
constexpr size_t kReadChunk = 256 * 1024;

// Entry i is what the byte i leaves after eight single-bit steps. For i = 128, seven shifts bring
// the set bit down to 1, and the eighth drops it and XORs the polynomial in, so the entry is
// 0x82F63B78 itself.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

// One table step per byte: the low byte of the running value, XORed with the input byte, picks the
// entry, and the other 24 bits move down. It works on the inverted value that Crc32c passes in.
uint32_t CrcByTable(uint32_t crc, const unsigned char* p, size_t size) {
  for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The target attribute allows the SSE 4.2 instruction in this one function without building the
// whole file for it, so it may run only where kHasCrcInstruction is true.
__attribute__((target("sse4.2"))) uint32_t CrcByInstruction(uint32_t crc, const unsigned char* p,
                                                            size_t size) {
  uint64_t c = crc;
  while (size >= 8) {
    uint64_t word;
    // Copied because p need not be aligned to eight bytes. The little-endian word gives the same
    // result as eight single-byte steps, so both paths agree.
    std::memcpy(&word, p, 8);
    c = _mm_crc32_u64(c, word);
    p += 8;
    size -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (size-- > 0) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}

// Set during static initialisation. A checksum computed before that, from another file's static
// initialiser, sees false and takes the table, which gives the same value.
const bool kHasCrcInstruction = __builtin_cpu_supports("sse4.2");

}  // namespace

// Inverting on the way in and out lets a sum be continued: start with 0 and pass the last result
// back in, so summing A and then B equals summing AB. With size 0 the value comes back unchanged.
uint32_t Crc32c(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  crc = kHasCrcInstruction ? CrcByInstruction(crc, p, size) : CrcByTable(crc, p, size);
  return ~crc;
}

std::string DamagedFileText(const std::string& path, const std::string& what) {
  return "the file " + path + " is damaged (" + what + ")";
}

// --- ChecksumWriter ----------------------------------------------------------

ChecksumWriter::ChecksumWriter(std::streambuf* target)
    : m_target(target), m_buffer(kWriterBuffer) {
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

ChecksumWriter::~ChecksumWriter() = default;

// Sums the buffered bytes, then passes them to the target. A short write sets m_failed, which is
// not cleared here, so later calls report the failure too; the buffer is emptied either way.
bool ChecksumWriter::Drain() {
  const std::streamsize n = pptr() - pbase();
  if (n > 0) {
    m_crc = Crc32c(m_crc, pbase(), static_cast<size_t>(n));
    if (m_target->sputn(pbase(), n) != n) m_failed = true;
  }
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  return !m_failed;
}

// Drain leaves the buffer empty, so there is room for ch. An eof argument only asks for a flush
// and is answered with a value other than eof, which means success.
ChecksumWriter::int_type ChecksumWriter::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize ChecksumWriter::xsputn(const char* s, std::streamsize n) {
  // An empty block may come with a null pointer (an empty vector's data()),
  // which memcpy must not be given.
  if (n <= 0) return 0;
  // A block that exactly fills the remaining room also goes straight through. With 65000 of the
  // 65536 bytes used, 536 are free, so a block of 535 is copied and one of 536 is not.
  if (n >= epptr() - pptr()) {
    // Large blocks go straight through instead of through the buffer.
    if (!Drain()) return 0;
    // The buffer had to be drained first: the sum depends on byte order, and the older bytes must
    // come before this block both in the sum and in the target.
    m_crc = Crc32c(m_crc, s, static_cast<size_t>(n));
    const std::streamsize written = m_target->sputn(s, n);
    if (written != n) m_failed = true;
    return written;
  }
  std::memcpy(pptr(), s, static_cast<size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

int ChecksumWriter::sync() {
  if (!Drain()) return -1;
  return m_target->pubsync();
}

ChecksumWriter::pos_type ChecksumWriter::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
  // Only the question "where am I" is answered: the bytes that passed are
  // summed in order, so the writer cannot move back.
  if (off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::out)) {
    return pos_type(off_type(-1));
  }
  // Without the drain the target's position would leave out the bytes still held in the buffer.
  if (!Drain()) return pos_type(off_type(-1));
  return m_target->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
}

// Drains first so that the sum covers every byte written so far, not just those already passed on.
uint32_t ChecksumWriter::Crc() {
  Drain();
  return m_crc;
}

// Writes the trailer directly to the target, so its own bytes are not part of the sum. The CRC
// goes to offsets 8 to 11, lowest byte first: 0x11223344 is stored as 44 33 22 11. Call it last,
// as anything written later would follow the trailer.
bool ChecksumWriter::FinishWithTrailer() {
  if (!Drain()) return false;
  unsigned char trailer[kChecksumTrailerBytes];
  std::memcpy(trailer, kChecksumTrailerMagic, sizeof kChecksumTrailerMagic);
  for (int i = 0; i < 4; ++i) trailer[8 + i] = static_cast<unsigned char>(m_crc >> (8 * i));
  const auto n = static_cast<std::streamsize>(sizeof trailer);
  if (m_target->sputn(reinterpret_cast<const char*>(trailer), n) != n) m_failed = true;
  return !m_failed && m_target->pubsync() == 0;
}

// --- verification ------------------------------------------------------------

CheckedFile FindFileContent(std::istream& in, const std::string& path) {
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) throw FileIOException(eErrFileRead, path, path);
  const auto size = static_cast<uint64_t>(end);

  // The trailer, when there is one, decides how much the checksum covers.
  CheckedFile file;
  file.contentBytes = size;
  // A file shorter than a trailer cannot have one and counts entirely as content, as does a longer
  // file whose tail lacks the magic.
  if (size >= kChecksumTrailerBytes) {
    unsigned char trailer[kChecksumTrailerBytes];
    in.seekg(static_cast<std::streamoff>(size - kChecksumTrailerBytes));
    in.read(reinterpret_cast<char*>(trailer), sizeof trailer);
    if (!in) throw FileIOException(eErrFileRead, path, path);
    if (std::memcmp(trailer, kChecksumTrailerMagic, sizeof kChecksumTrailerMagic) == 0) {
      file.hasTrailer = true;
      file.contentBytes = size - kChecksumTrailerBytes;
      for (int i = 0; i < 4; ++i) file.crc |= uint32_t{trailer[8 + i]} << (8 * i);
    }
    in.seekg(0, std::ios::beg);
  }
  return file;
}

// Sums the content in chunks, so memory use does not grow with the file; 600 KiB is read as 256,
// 256 and 88. The returned crc is the computed one. Without a trailer there is nothing to compare,
// and the sum is just returned.
CheckedFile VerifyFileChecksum(std::istream& in, const std::string& path) {
  CheckedFile file = FindFileContent(in, path);
  const uint32_t stored = file.crc;
  std::vector<char> chunk(kReadChunk);
  uint64_t left = file.contentBytes;
  uint32_t crc = 0;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    in.read(chunk.data(), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in.gcount()) != n) throw FileIOException(eErrFileRead, path, path);
    crc = Crc32c(crc, chunk.data(), n);
    left -= n;
  }
  file.crc = crc;
  in.clear();
  // Rewound so that the caller can parse the content from its first byte.
  in.seekg(0, std::ios::beg);
  if (file.hasTrailer && crc != stored) {
    throw SorvException(SorvException::InconsistentState,
                        DamagedFileText(path, "its checksum does not match its contents"));
  }
  return file;
}

// Call it once the content has been parsed: the stream must then stand exactly where the content
// ends. For a 1012-byte file with a 12-byte trailer that is 1000; stopping earlier or later is
// reported as damage.
void RequireContentEnd(std::istream& in, const CheckedFile& file, const std::string& path) {
  // tellg returns -1 on a failed stream, so flags left over from parsing are cleared first.
  in.clear();
  const std::streamoff at = in.tellg();
  if (at < 0 || static_cast<uint64_t>(at) != file.contentBytes) {
    throw SorvException(SorvException::InconsistentState,
                        DamagedFileText(path, "its size does not match its contents"));
  }
}

}  // namespace Pelk::Sorv2
