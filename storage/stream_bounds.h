// Stream positions and bounds for the loaders of the storage layer.
//
// Every store section carries counts and lengths that a damaged stream can
// set to anything. A loader passes each of them through CheckReadable before
// it allocates, so that a corrupt count raises 502 instead of allocating
// beyond what the stream can still deliver. Disk-mode stores keep 32-bit
// stream offsets; TellPos32, SeekPos and SkipBytes are the only places that
// handle them.
#ifndef PELK_STORAGE_STREAM_BOUNDS_H_
#define PELK_STORAGE_STREAM_BOUNDS_H_

#include <cstdint>
#include <istream>

namespace Pelk::Sorv2 {

// One 32-bit little-endian value; raises 502 for a failed or short read.
uint32_t ReadU32(std::istream* in);

// Raises 502 when `in` cannot deliver `bytes` more bytes. Amounts up to
// 64 KiB are not measured: reading them reports a short stream on its own,
// and a buffer of that size is harmless, so only large blocks pay for the
// seeks of the measurement (millions of small lists are loaded one by one).
void CheckReadable(std::istream* in, uint64_t bytes);

// Moves `in` forward by `bytes`; raises 502 when the stream ends first.
void SkipBytes(std::istream* in, uint64_t bytes);

// The current position of `in` as the 32-bit stream offset that disk-mode
// stores keep. Raises 502 when the stream cannot tell it and 507 when it
// lies at or beyond 4 GiB.
uint32_t TellPos32(std::istream* in);

// Positions `in` at the absolute offset `pos` (clearing an end-of-file
// state left by an earlier read); raises 502 on failure.
void SeekPos(std::istream* in, uint64_t pos);

}  // namespace Pelk::Sorv2

#endif  // PELK_STORAGE_STREAM_BOUNDS_H_
