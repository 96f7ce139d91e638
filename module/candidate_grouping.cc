#include "module/candidate_grouping.h"

#include <algorithm>
#include <array>

namespace Pelk {
namespace Sorv2 {

namespace {

// Below this many candidates a comparison sort is cheaper than the passes
// of the radix sort.
constexpr size_t kRadixSortMin = 2048;

// The occurrence order as one number: RWIndex, then the query word, then
// the score inverted so that higher scores come first. Candidates with the
// same key differ at most in their string facts.
uint64_t OccurrenceKey(const FullResItem& c) {
  return (uint64_t{c.GetRWIndex()} << 32) | (uint64_t{c.GetQryCnt()} << 16) |
         (0xFFFFu - c.GetScoreInt());
}

// Least-significant-digit radix sort on the occurrence key, one byte per
// pass; a byte that all keys share costs no pass. The candidate list of a
// search holds up to millions of occurrences, and this keeps its sort
// linear.
void RadixSortByOccurrence(std::vector<FullResItem>& items) {
  constexpr int kPasses = 8;
  std::array<std::array<uint32_t, 256>, kPasses> counts{};
  for (const FullResItem& c : items) {
    const uint64_t key = OccurrenceKey(c);
    for (int p = 0; p < kPasses; ++p) ++counts[p][(key >> (8 * p)) & 0xFF];
  }
  std::vector<FullResItem> buffer(items.size());
  std::vector<FullResItem>* from = &items;
  std::vector<FullResItem>* to = &buffer;
  for (int p = 0; p < kPasses; ++p) {
    std::array<uint32_t, 256>& count = counts[p];
    if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
    uint32_t offset = 0;
    for (uint32_t& c : count) {
      const uint32_t n = c;
      c = offset;
      offset += n;
    }
    const int shift = 8 * p;
    for (const FullResItem& c : *from) (*to)[count[(OccurrenceKey(c) >> shift) & 0xFF]++] = c;
    std::swap(from, to);
  }
  if (from != &items) items.swap(buffer);
}

}  // namespace

uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram) {
  if (candidates.size() >= kRadixSortMin) {
    RadixSortByOccurrence(candidates);
  } else if (candidates.size() >= 2) {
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
