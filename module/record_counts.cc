/*
 * Counts candidates per record, from a candidate list in Count or over a walk begun with Prepare.
 * Both use one array that must be zero at the start, so Clear has to run between searches.
 */
#include "module/record_counts.h"

#include <algorithm>
#include <cstring>

namespace Pelk {
namespace Sorv2 {

bool RecordCounts::Count(const std::vector<FullResItem>& candidates, uint32_t records,
                         CountHistogram& histogram) {
  if (m_counts.size() < records) m_counts.resize(records, 0);
  m_touched.clear();
  for (const FullResItem& c : candidates) {
    const uint32_t record = RWIndexRecord(c.GetRWIndex());
    if (record >= records) {
      // Undoes the counts made so far, whose records m_touched already lists.
      Clear();
      return false;
    }
    uint8_t& n = m_counts[record];
    if (n == 0) m_touched.push_back(record);
    if (n != kSaturated) ++n;
  }
  histogram.fill(0);
  for (uint32_t record : m_touched) ++histogram[m_counts[record]];
  m_records = static_cast<uint32_t>(m_touched.size());
  return true;
}

void RecordCounts::Prepare(uint32_t records) {
  if (m_counts.size() < records) m_counts.resize(records, 0);
  const size_t words = (size_t{records} + 63) / 64;
  if (m_marked.size() < words) m_marked.resize(words, 0);
  m_prepared = records;
}

// A walk tallies a record at each count it reaches, so neighbouring differences give the final
// counts: records ending at 1, 1 and 3 make reached 3, 1, 1 and the histogram 2, 0, 1.
void RecordCounts::WalkedHistogram(CountHistogram& histogram) {
  // reached[c]: the records with at least c candidates.
  CountHistogram reached{};
  for (const CountHistogram& lane : m_reached) {
    for (size_t c = 1; c < kCountHistogramSize; ++c) reached[c] += lane[c];
  }
  histogram.fill(0);
  for (size_t c = 1; c + 1 < kCountHistogramSize; ++c) histogram[c] = reached[c] - reached[c + 1];
  // The last entry has no successor to subtract and holds the saturated records.
  histogram[kCountHistogramSize - 1] = reached[kCountHistogramSize - 1];
  m_records = reached[1];
}

void RecordCounts::Clear() {
  for (uint32_t record : m_touched) m_counts[record] = 0;
  m_touched.clear();
  if (m_prepared > 0) {
    // A walk keeps no touched list, so the whole prepared range is zeroed, flags included.
    std::memset(m_counts.data(), 0, m_prepared);
    std::memset(m_marked.data(), 0, (size_t{m_prepared} + 63) / 64 * sizeof(uint64_t));
  }
  m_prepared = 0;
  for (CountHistogram& lane : m_reached) lane.fill(0);
  m_records = 0;
}

}  // namespace Sorv2
}  // namespace Pelk
