/*
 * Build makes one pass over the string lists, noting for each string its most occurrences per
 * record and whether it is long enough for a bitmap. It then cuts the long ones to a memory budget
 * and stores text IDs and bitmaps in parallel vectors. Of finds a bitmap by binary search, so the
 * IDs must stay ascending.
 */
#include "module/frequent_strings.h"

#include <algorithm>
#include <optional>
#include <span>

#include "module/frequent_words.h"
#include "pelk/sorv2/storage/field_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// The most occurrences of one record in `list`, up to 255; 255 for a list
// that does not ascend, whose occurrences of one record need not be
// adjacent.
uint8_t MostPerRecordOf(std::span<const RWIndex_t> list) {
  uint32_t most = 0;
  for (size_t k = 0, run = 0; k < list.size(); ++k) {
    // An equal neighbour counts as not ascending too.
    if (k > 0 && list[k] <= list[k - 1]) return 255;
    const bool same = k > 0 && RWIndexRecord(list[k]) == RWIndexRecord(list[k - 1]);
    run = same ? run + 1 : 1;
    // Capping the run at 255 keeps the final narrowing to a byte from wrapping.
    most = std::max<uint32_t>(most, static_cast<uint32_t>(std::min<size_t>(run, 255)));
  }
  return static_cast<uint8_t>(most);
}

}  // namespace

std::unique_ptr<const FrequentStrings> FrequentStrings::Build(const FieldStore& fields,
                                                             uint32_t records) {
  std::unique_ptr<FrequentStrings> built(new FrequentStrings);
  const uint64_t least = FrequentOccurrences(records);
  uint64_t occurrences = 0;
  std::vector<uint32_t> frequent;
  built->m_mostPerRecord.resize(fields.GetSize());
  for (uint32_t t = 0; t < fields.GetSize(); ++t) {
    const uint32_t size = fields.GetListSize(t);
    occurrences += size;
    if (size >= least) frequent.push_back(t);
    built->m_mostPerRecord[t] = MostPerRecordOf(fields.Occurrences(t).span());
  }
  std::stable_sort(frequent.begin(), frequent.end(), [&](uint32_t a, uint32_t b) {
    return fields.GetListSize(a) > fields.GetListSize(b);
  });
  const size_t blocks = RecordBitmap::Blocks(records);
  const size_t perBitmap = blocks * sizeof(uint64_t) + (blocks + 1) * sizeof(uint32_t);
  const size_t budget = static_cast<size_t>(occurrences);
  // The budget is one byte per occurrence: with 10000 blocks a bitmap takes 120004 bytes, so
  // 1000000 occurrences pay for 8, the longest lists.
  if (perBitmap > 0) frequent.resize(std::min(frequent.size(), budget / perBitmap));
  // Back to text ID order, which the search in Of relies on.
  std::sort(frequent.begin(), frequent.end());
  for (const uint32_t t : frequent) {
    std::optional<RecordBitmap> map = RecordBitmap::Of(fields.Occurrences(t).span(), records);
    // Skipping before either push keeps both vectors aligned.
    if (!map) continue;
    built->m_bytes += map->Bytes();
    built->m_textIDs.push_back(t);
    built->m_bitmaps.push_back(std::move(*map));
  }
  return built;
}

const RecordBitmap* FrequentStrings::Of(uint32_t textID) const {
  const auto it = std::lower_bound(m_textIDs.begin(), m_textIDs.end(), textID);
  if (it == m_textIDs.end() || *it != textID) return nullptr;
  return &m_bitmaps[static_cast<size_t>(it - m_textIDs.begin())];
}

}  // namespace Sorv2
}  // namespace Pelk
