#include "module/candidate_grouping.h"

#include <algorithm>

namespace Pelk {
namespace Sorv2 {

uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram) {
  if (candidates.size() >= 2) {
    std::sort(candidates.begin(), candidates.end(), FullResItemByOccurrence());
  }
  histogram.fill(0);
  recordStarts.clear();
  const size_t n = candidates.size();
  for (size_t begin = 0; begin < n;) {
    const uint32_t record = candidates[begin].GetRWIndex() >> 9;
    size_t end = begin + 1;
    while (end < n && (candidates[end].GetRWIndex() >> 9) == record) ++end;
    recordStarts.push_back(static_cast<uint32_t>(begin));
    ++histogram[std::min<size_t>(end - begin, kCountHistogramSize - 1)];
    begin = end;
  }
  const uint32_t records = static_cast<uint32_t>(recordStarts.size());
  recordStarts.push_back(static_cast<uint32_t>(n));
  return records;
}

}  // namespace Sorv2
}  // namespace Pelk
