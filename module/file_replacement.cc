#include "module/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/checksum.h"

namespace Pelk::Sorv2 {

namespace {

[[noreturn]] void WriteFailed(const std::string& path) {
  throw FileIOException(eErrFileWrite, path, path);
}

// Flushes the file's data to the disk, so that the rename never publishes
// a file whose contents are still only in the page cache.
bool SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

uint32_t ReplaceFile(const std::string& path, const std::function<void(std::ostream*)>& write) {
  const std::string temporary = path + ".tmp";
  // Renaming would replace a file that may not be written (read-only
  // storage reports itself here too).
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) WriteFailed(path);
  try {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) WriteFailed(path);
    ChecksumWriter summed(out.rdbuf());
    std::ostream content(&summed);
    write(&content);
    content.flush();
    if (!content || !summed.FinishWithTrailer()) WriteFailed(path);
    const uint32_t crc = summed.Crc();
    out.close();
    if (out.fail() || !SyncToDisk(temporary)) WriteFailed(path);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) WriteFailed(path);
    return crc;
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
}

}  // namespace Pelk::Sorv2
