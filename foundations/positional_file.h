// PositionalFile: a file opened once for reading at given offsets, and
// PositionalStream, a stream of one reader over it.
//
// A disk-based module keeps its file open and reads store contents on
// demand. Searches of the same module run in parallel, and a shared stream
// has one position: each search and each of its evaluation pieces reads
// through a PositionalStream of its own, whose reads are pread calls on the
// shared descriptor and never move anything another reader sees.
//
// Thread safety: a PositionalFile may be read from any number of threads; a
// PositionalStream belongs to one thread at a time. The file must outlive
// its streams.
#ifndef PELK_SORV2_FOUNDATIONS_POSITIONAL_FILE_H_
#define PELK_SORV2_FOUNDATIONS_POSITIONAL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace Pelk::Sorv2 {

class PositionalFile {
 public:
  // Opens `path` for reading; raises FileIOException 2004 with the path
  // when it cannot.
  explicit PositionalFile(const std::string& path);
  ~PositionalFile();

  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;

  // Reads up to `size` bytes at `offset`; returns the number read, 0 at the
  // end of the file and -1 on an error.
  int64_t ReadAt(void* out, size_t size, uint64_t offset) const;
  uint64_t Size() const { return m_size; }

 private:
  int m_fd;
  uint64_t m_size;
};

class PositionalStream : public std::istream {
 public:
  explicit PositionalStream(const PositionalFile& file);

 private:
  // A small read buffer: searches read short records at scattered offsets.
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const PositionalFile& file) : m_file(file) {}

   protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* out, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;

   private:
    static constexpr size_t kSize = 512;
    uint64_t Position() const { return m_start + static_cast<uint64_t>(gptr() - eback()); }

    const PositionalFile& m_file;
    uint64_t m_start = 0;  // file offset of the buffer's first byte
    char m_bytes[kSize];
  };

  Buffer m_buffer;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_POSITIONAL_FILE_H_
