/*
 * Turns counts into evaluation limits: both histogram scans add entries from the highest count
 * down until enough records are covered, and the ranges are cut front to back without gaps.
 */
#include "module/evaluation_plan.h"

#include <algorithm>

namespace Pelk {
namespace Sorv2 {

uint32_t MinimumCandidates(const CountHistogram& histogram, uint32_t maxResults,
                           uint64_t queryWords) {
  const uint64_t limit = std::max<uint64_t>(maxResults, 100);
  uint32_t minimum = 1;
  uint64_t sum = 0;
  for (uint32_t c = kCountHistogramSize; c-- > 0;) {
    sum += histogram[c];
    if (sum > 3 * limit) {
      // With maxResults 10 the sum must pass 300: if it does at c = 5 the minimum is 4, and at c
      // of 2 or less it is 1.
      minimum = std::max<uint32_t>(c, 2) - 1;
      break;
    }
  }
  return std::min(minimum, MinimumCandidatesAtMost(queryWords));
}

uint32_t MinimumCandidatesAtMost(uint64_t queryWords) {
  return static_cast<uint32_t>(std::min<uint64_t>(kCountHistogramSize - 2, queryWords / 2));
}

uint32_t CandidatesOfTheMostCovered(const CountHistogram& histogram, uint32_t count) {
  if (count == 0) return 0;
  uint64_t sum = 0;
  // Stops before entry 0, so records without candidates add nothing to the sum.
  for (uint32_t c = kCountHistogramSize; c-- > 1;) {
    sum += histogram[c];
    if (sum >= count) return c;
  }
  return 0;
}

std::vector<RecordRange> EvaluationRanges(uint32_t recordCount) {
  std::vector<RecordRange> ranges;
  ranges.reserve(recordCount / kRecordsPerTask + 1);
  // The record starts hold one entry per record and the end entry.
  const uint64_t entries = uint64_t{recordCount} + 1;
  uint32_t first = 0;
  while (true) {
    // For 12498 records, 7499 entries remain at 5000, so the last range is {5000, 12498}.
    // Advancing only while 7500 or more remain keeps the subtraction from wrapping.
    if (entries - first < kLastRangeEntries) {
      ranges.push_back({first, recordCount});
      return ranges;
    }
    ranges.push_back({first, first + kRecordsPerTask});
    first += kRecordsPerTask;
  }
}

}  // namespace Sorv2
}  // namespace Pelk
