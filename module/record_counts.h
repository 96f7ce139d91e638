// RecordCounts: the number of candidates of every record of a search,
// counted without sorting them.
//
// Most candidate records of a large search have one candidate and most of
// those cannot reach the query's threshold. Counting first tells them apart
// while the candidates are still unsorted, so that grouping sorts only the
// candidates of records that will be evaluated. The counts live in a
// per-record array kept between searches; after Count only the entries a
// search touched are cleared again.
//
// A search that walks occurrence lists itself counts them as it goes
// (CountList) and may set two marks per record beside the count; the
// histogram is kept as it counts, so that no pass over all records is
// needed, but the walking count is cleared as a whole.
//
// Thread safety: belongs to one search at a time (SearchScratch).
#ifndef PELK_SORV2_MODULE_RECORD_COUNTS_H_
#define PELK_SORV2_MODULE_RECORD_COUNTS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "module/evaluation_plan.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

class RecordCounts {
 public:
  // Counts stop here, the histogram's last entry.
  static constexpr uint8_t kSaturated = kCountHistogramSize - 1;
  // Marks a walking search may set; they do not change the counts.
  static constexpr uint8_t kMarkA = 0x40;
  static constexpr uint8_t kMarkB = 0x80;

  // Counts `candidates` of a module of `records` records and replaces
  // `histogram` by the count of records per number of candidates, as
  // GroupCandidatesByRecord would. Returns false, counting nothing, when a
  // candidate names a record beyond `records`.
  bool Count(const std::vector<FullResItem>& candidates, uint32_t records,
             CountHistogram& histogram);
  // Candidates of `record` counted so far (at most kSaturated).
  uint32_t Of(uint32_t record) const { return m_counts[record] & kSaturated; }
  // The records that have candidates, after Count or CountAll.
  uint32_t Records() const { return m_records; }
  // Zeroes the counts and marks of the last Count, or of every record after
  // Prepare.
  void Clear();

  // Makes room for a walking count of `records` records (all zero).
  void Prepare(uint32_t records);
  // Counts one candidate of the record of every occurrence in `list`, adds
  // `mark` to its marks and calls visit(k) with the index of every
  // occurrence whose record had one of the marks `wanted` before (of every
  // occurrence when `wanted` is 0). Returns false at the first occurrence
  // of a record beyond those prepared.
  template <class Visit>
  bool CountList(std::span<const RWIndex_t> list, uint8_t mark, uint8_t wanted, Visit&& visit) {
    uint8_t* const counts = m_counts.data();
    const uint32_t records = m_prepared;
    // In blocks of 64 occurrences: counted first without a branch on the
    // marks, which follow no pattern, then visited.
    for (size_t block = 0; block < list.size(); block += 64) {
      const size_t end = std::min(list.size(), block + 64);
      uint64_t hits = 0;
      for (size_t k = block; k < end; ++k) {
        const uint32_t record = RWIndexRecord(list[k]);
        if (record >= records) return false;
        const uint8_t before = counts[record];
        const uint32_t count = before & kSaturated;
        // The number of candidates the record reaches, 0 once saturated.
        const uint32_t reached = count == kSaturated ? 0 : count + 1;
        counts[record] = static_cast<uint8_t>((before + (reached != 0)) | mark);
        // Lanes, so that records reaching the same count do not wait on
        // one another's increment.
        ++m_reached[k % kLanes][reached];
        hits |= static_cast<uint64_t>((before & wanted) != 0) << (k - block);
      }
      if (wanted == 0) {
        for (size_t k = block; k < end; ++k) visit(k);
        continue;
      }
      for (; hits != 0; hits &= hits - 1) visit(block + static_cast<size_t>(std::countr_zero(hits)));
    }
    return true;
  }
  // Adds `mark` to the marks of the record of every occurrence in `list`.
  // REQUIRES: every record lies within those prepared.
  void MarkList(std::span<const RWIndex_t> list, uint8_t mark) {
    for (const RWIndex_t rw : list) m_counts[RWIndexRecord(rw)] |= mark;
  }
  uint8_t Marks(uint32_t record) const { return m_counts[record] & (kMarkA | kMarkB); }
  // Replaces `histogram` by the count of records per number of candidates
  // of the walking count.
  void WalkedHistogram(CountHistogram& histogram);

 private:
  static constexpr size_t kLanes = 4;

  std::vector<uint8_t> m_counts;     // by record index: count and marks
  std::vector<uint32_t> m_touched;   // records with a count, after Count
  uint32_t m_prepared = 0;           // records of a walking count
  uint32_t m_records = 0;
  // Walking count: per lane, the records that reached each count (entry 0
  // takes the saturated ones).
  std::array<CountHistogram, kLanes> m_reached{};
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_COUNTS_H_
