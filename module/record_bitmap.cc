/*
 * Builds the bitmap and block starts of an occurrence list in one pass, giving up at the first
 * entry out of order or range.
 */
#include "module/record_bitmap.h"

namespace Pelk {
namespace Sorv2 {

std::optional<RecordBitmap> RecordBitmap::Of(std::span<const RWIndex_t> list, uint32_t records) {
  RecordBitmap map;
  const size_t blocks = Blocks(records);
  map.bits.assign(blocks, 0);
  // Blocks after the last listed record keep this value and so span no occurrences.
  map.starts.assign(blocks + 1, static_cast<uint32_t>(list.size()));
  size_t block = 0;  // the first block whose start is not set yet
  for (size_t k = 0; k < list.size(); ++k) {
    if (k > 0 && list[k] <= list[k - 1]) return std::nullopt;
    const uint32_t record = RWIndexRecord(list[k]);
    if (record >= records) return std::nullopt;
    // Skipped blocks are filled too: if occurrence 3 is the first past block 0 and lies in block
    // 2, starts[1] and starts[2] both become 3.
    for (; block <= record / 64; ++block) map.starts[block] = static_cast<uint32_t>(k);
    map.bits[record / 64] |= uint64_t{1} << (record % 64);
  }
  // Occurrences of one record share a bit, so the totals agree only without repeats.
  size_t held = 0;
  for (const uint64_t word : map.bits) held += BitCount(word);
  map.oncePerRecord = held == list.size();
  return map;
}

bool RecordBitmap::HasBitCountInstruction() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
}

}  // namespace Sorv2
}  // namespace Pelk
