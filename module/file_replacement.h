// Writing a file so that a failed or interrupted write never destroys the
// file that was there.
#ifndef PELK_SORV2_MODULE_FILE_REPLACEMENT_H_
#define PELK_SORV2_MODULE_FILE_REPLACEMENT_H_

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace Pelk::Sorv2 {

// Calls `write` with a binary stream on a temporary file in the folder of
// `path`; when `write` returns and everything reached the disk, the
// temporary file is renamed over `path`. On any failure the temporary file
// is removed, `path` is left as it was and the error is passed on; a file
// that cannot be created, written or renamed raises FileIOException 2001.
// The file ends with the checksum trailer of checksum.h after what `write`
// wrote; returns that checksum.
uint32_t ReplaceFile(const std::string& path, const std::function<void(std::ostream*)>& write);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MODULE_FILE_REPLACEMENT_H_
