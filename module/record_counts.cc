#include "module/record_counts.h"

#include <algorithm>

namespace Pelk {
namespace Sorv2 {

bool RecordCounts::Count(const std::vector<FullResItem>& candidates, uint32_t records,
                         CountHistogram& histogram) {
  if (m_counts.size() < records) m_counts.resize(records, 0);
  m_touched.clear();
  for (const FullResItem& c : candidates) {
    const uint32_t record = RWIndexRecord(c.GetRWIndex());
    if (record >= records) {
      Clear();
      return false;
    }
    uint8_t& n = m_counts[record];
    if (n == 0) m_touched.push_back(record);
    if (n != kSaturated) ++n;
  }
  histogram.fill(0);
  for (uint32_t record : m_touched) {
    ++histogram[std::min<uint32_t>(m_counts[record], kCountHistogramSize - 1)];
  }
  return true;
}

void RecordCounts::Clear() {
  for (uint32_t record : m_touched) m_counts[record] = 0;
  m_touched.clear();
}

}  // namespace Sorv2
}  // namespace Pelk
