#include "module/candidate_grouping.h"

#include <algorithm>
#include <array>
#include <bit>

namespace Pelk {
namespace Sorv2 {

namespace {

// Below this many candidates a comparison sort is cheaper than the passes
// of the radix sort.
constexpr size_t kRadixSortMin = 2048;

constexpr int kDigitBits = 11;
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr int kMaxQueryWordBits = 10;  // query word indexes below 1024

// The occurrence order without the score, as one number: RWIndex, then
// the query word in `queryWordBits` bits (42 bits at the most).
uint64_t PositionKey(const FullResItem& c, int queryWordBits) {
  return (uint64_t{c.GetRWIndex()} << queryWordBits) | c.GetQueryWordIndex();
}

// Least-significant-digit radix sort on the position key, 11 bits per pass;
// a digit that all keys share costs no pass, so a key only as wide as the
// query's word indexes need saves the top pass of most searches (record
// words of a million records and eight query words fit 32 bits). The sort
// is stable, so candidates of one record word and query word keep the order
// they came in; only those runs still need their scores ordered.
void RadixSortByPosition(std::vector<FullResItem>& items, std::vector<FullResItem>& buffer,
                         int queryWordBits) {
  constexpr int kPasses = (32 + kMaxQueryWordBits + kDigitBits - 1) / kDigitBits;
  std::array<std::array<uint32_t, kBuckets>, kPasses> counts{};
  for (const FullResItem& c : items) {
    const uint64_t key = PositionKey(c, queryWordBits);
    for (int p = 0; p < kPasses; ++p) ++counts[p][(key >> (kDigitBits * p)) & (kBuckets - 1)];
  }
  buffer.resize(items.size());
  std::vector<FullResItem>* from = &items;
  std::vector<FullResItem>* to = &buffer;
  for (int p = 0; p < kPasses; ++p) {
    std::array<uint32_t, kBuckets>& count = counts[p];
    if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
    uint32_t offset = 0;
    for (uint32_t& c : count) {
      const uint32_t n = c;
      c = offset;
      offset += n;
    }
    const int shift = kDigitBits * p;
    for (const FullResItem& c : *from) {
      (*to)[count[(PositionKey(c, queryWordBits) >> shift) & (kBuckets - 1)]++] = c;
    }
    std::swap(from, to);
  }
  if (from != &items) items.swap(buffer);
  // Higher scores first among candidates of the same position.
  for (size_t begin = 0; begin < items.size();) {
    size_t end = begin + 1;
    while (end < items.size() && items[end].GetRWIndex() == items[begin].GetRWIndex() &&
           items[end].GetQueryWordIndex() == items[begin].GetQueryWordIndex()) {
      ++end;
    }
    if (end - begin > 1) {
      std::stable_sort(items.begin() + begin, items.begin() + end,
                       [](const FullResItem& a, const FullResItem& b) {
                         return a.GetScoreInt() > b.GetScoreInt();
                       });
    }
    begin = end;
  }
}

// Bits that the query word indexes of `items` take.
int QueryWordBits(const std::vector<FullResItem>& items) {
  uint16_t highest = 0;
  for (const FullResItem& c : items) highest = std::max(highest, c.GetQueryWordIndex());
  return std::bit_width(highest);
}

}  // namespace

uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram,
                                 std::vector<FullResItem>& buffer) {
  const int queryWordBits = candidates.size() >= kRadixSortMin ? QueryWordBits(candidates) : 0;
  if (candidates.size() >= kRadixSortMin && queryWordBits <= kMaxQueryWordBits) {
    RadixSortByPosition(candidates, buffer, queryWordBits);
  } else if (candidates.size() >= 2) {
    std::sort(candidates.begin(), candidates.end(), FullResItemByOccurrence());
  }
  histogram.fill(0);
  recordStarts.clear();
  const size_t n = candidates.size();
  for (size_t begin = 0; begin < n;) {
    const uint32_t record = RWIndexRecord(candidates[begin].GetRWIndex());
    size_t end = begin + 1;
    while (end < n && RWIndexRecord(candidates[end].GetRWIndex()) == record) ++end;
    recordStarts.push_back(static_cast<uint32_t>(begin));
    ++histogram[std::min<size_t>(end - begin, kCountHistogramSize - 1)];
    begin = end;
  }
  const uint32_t records = static_cast<uint32_t>(recordStarts.size());
  recordStarts.push_back(static_cast<uint32_t>(n));
  return records;
}

uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram) {
  std::vector<FullResItem> buffer;
  return GroupCandidatesByRecord(candidates, recordStarts, histogram, buffer);
}

}  // namespace Sorv2
}  // namespace Pelk
