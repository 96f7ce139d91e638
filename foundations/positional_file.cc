/*
 * Reads a file at explicit offsets and puts an ordinary input stream on top of that. The
 * descriptor's own position is never used: each stream's buffer tracks where it stands through
 * m_start and its get pointer. Small reads go through the buffer and large ones bypass it, and
 * both must leave those two consistent, because the next read or seek starts from them.
 */
#include "foundations/positional_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pelk/base.h"

namespace Pelk::Sorv2 {

PositionalFile::PositionalFile(const std::string& path) : m_fd(-1), m_size(0) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (m_fd >= 0) ::close(m_fd);
    throw FileIOException(eErrFileRead, path, path);
  }
  m_size = static_cast<uint64_t>(st.st_size);
}

PositionalFile::~PositionalFile() { ::close(m_fd); }

// pread may return fewer bytes than asked, so the loop goes on until the size is reached or the
// file ends. An error gives -1 even if some bytes were already read.
int64_t PositionalFile::ReadAt(void* out, size_t size, uint64_t offset) const {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(m_fd, static_cast<char*>(out) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// The base class is built before m_buffer exists, so it starts with no buffer; rdbuf then installs
// the real one and clears the error state this caused.
PositionalStream::PositionalStream(const PositionalFile& file)
    : std::istream(nullptr), m_buffer(file) {
  rdbuf(&m_buffer);
}

PositionalStream::Buffer::int_type PositionalStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Taken before m_start changes: with the buffer used up, this is the offset just after its last
  // byte.
  const uint64_t at = Position();
  const int64_t n = m_file.ReadAt(m_bytes, kSize, at);
  m_start = at;
  // A read error looks like the end of the file to the stream.
  if (n <= 0) {
    setg(m_bytes, m_bytes, m_bytes);
    return traits_type::eof();
  }
  setg(m_bytes, m_bytes, m_bytes + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize PositionalStream::Buffer::xsgetn(char* out, std::streamsize n) {
  std::streamsize done = 0;
  const std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
  if (buffered > 0) {
    std::memcpy(out, gptr(), static_cast<size_t>(buffered));
    gbump(static_cast<int>(buffered));
    done = buffered;
  }
  if (done == n) return done;
  // With 40 bytes buffered, a read of 1000 copies those 40 and fetches the other 960 directly; a
  // read of 500 leaves 460 and refills the buffer instead.
  if (n - done >= static_cast<std::streamsize>(kSize)) {
    // Large reads go straight to the caller's memory.
    const uint64_t at = Position();
    const int64_t got = m_file.ReadAt(out + done, static_cast<size_t>(n - done), at);
    // The buffer is now empty, so m_start alone must carry the position after the bytes just read.
    m_start = at + static_cast<uint64_t>(got > 0 ? got : 0);
    setg(m_bytes, m_bytes, m_bytes);
    return done + (got > 0 ? got : 0);
  }
  while (done < n && underflow() != traits_type::eof()) {
    const std::streamsize part = std::min<std::streamsize>(n - done, egptr() - gptr());
    std::memcpy(out + done, gptr(), static_cast<size_t>(part));
    gbump(static_cast<int>(part));
    done += part;
  }
  return done;
}

PositionalStream::Buffer::pos_type PositionalStream::Buffer::seekoff(
    off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  const int64_t base = dir == std::ios_base::beg   ? 0
                       : dir == std::ios_base::cur ? static_cast<int64_t>(Position())
                                                   : static_cast<int64_t>(m_file.Size());
  return seekpos(pos_type(off_type(base + off)), which);
}

PositionalStream::Buffer::pos_type PositionalStream::Buffer::seekpos(
    pos_type pos, std::ios_base::openmode which) {
  const off_type target = off_type(pos);
  if (!(which & std::ios_base::in) || target < 0) return pos_type(off_type(-1));
  const uint64_t at = static_cast<uint64_t>(target);
  const uint64_t held = static_cast<uint64_t>(egptr() - eback());
  // A target inside the held bytes only moves the pointer. With 512 bytes held from offset 1000,
  // seeking to 1200 moves to index 200; 1512 also counts, and the next read refills from there.
  if (at >= m_start && at <= m_start + held) {
    setg(eback(), eback() + (at - m_start), egptr());
  } else {
    // Nothing is read yet; a target past the end shows up as end of file at the next read.
    m_start = at;
    setg(m_bytes, m_bytes, m_bytes);
  }
  return pos;
}

std::streamsize PositionalStream::Buffer::showmanyc() {
  const uint64_t at = Position();
  return at < m_file.Size() ? static_cast<std::streamsize>(m_file.Size() - at) : -1;
}

}  // namespace Pelk::Sorv2
