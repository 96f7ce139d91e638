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
// A search that walks occurrence lists itself counts them as it goes and
// may mark records (a bitmap, cheap to test for every occurrence) and flag
// them (beside the count); the histogram is kept as it counts, so that no
// pass over all records is needed, but a walking count is cleared as a
// whole. A list whose record bitmap is known is matched against the marks
// a block of 64 records at a time.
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
#include "module/record_bitmap.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

class RecordCounts {
 public:
  // Counts stop here, the histogram's last entry.
  static constexpr uint8_t kSaturated = kCountHistogramSize - 1;

  // Counts `candidates` of a module of `records` records and replaces
  // `histogram` by the count of records per number of candidates, as
  // GroupCandidatesByRecord would. Returns false, counting nothing, when a
  // candidate names a record beyond `records`.
  bool Count(const std::vector<FullResItem>& candidates, uint32_t records,
             CountHistogram& histogram);
  // Candidates of `record` counted so far (at most kSaturated).
  uint32_t Of(uint32_t record) const { return m_counts[record] & kSaturated; }
  // The records that have candidates, after Count or WalkedHistogram.
  uint32_t Records() const { return m_records; }
  // Zeroes the counts of the last Count, or the counts, marks and flags of
  // every record after Prepare.
  void Clear();

  // Makes room for a walking count of `records` records (all zero).
  void Prepare(uint32_t records);
  // The walking counts count a candidate of the record of occurrences in
  // `list` and return false at the first occurrence of a record beyond
  // those prepared. CountAndMark counts every occurrence and marks its
  // record; CountMarked counts and calls visit(k) with the occurrence's
  // index only for the occurrences of marked records; CountUnmarked counts
  // only those of the others.
  bool CountAndMark(std::span<const RWIndex_t> list) {
    // Every count is a byte store, which may alias any member: the arrays
    // are held here, not read again after each store.
    uint8_t* const counts = m_counts.data();
    uint64_t* const marked = m_marked.data();
    const uint32_t prepared = m_prepared;
    if (prepared == 0) return list.empty();
    const size_t last = m_counts.size() - 1;
    for (size_t k = 0; k < list.size(); ++k) {
      if (k + kAhead < list.size()) PrefetchCount(counts, last, RWIndexRecord(list[k + kAhead]));
      const uint32_t record = RWIndexRecord(list[k]);
      if (record >= prepared) return false;
      Increment(counts, record, k);
      marked[record / 64] |= uint64_t{1} << (record % 64);
    }
    return true;
  }
  template <class Visit>
  bool CountMarked(std::span<const RWIndex_t> list, Visit&& visit) {
    if (m_prepared == 0) return list.empty();
    const uint64_t* const marked = m_marked.data();
    // In blocks of 64 occurrences: the marks, which follow no pattern, are
    // read first without a branch.
    for (size_t block = 0; block < list.size(); block += 64) {
      const size_t end = std::min(list.size(), block + 64);
      uint64_t hits = 0;
      bool inRange = true;
      for (size_t k = block; k < end; ++k) {
        const uint32_t record = RWIndexRecord(list[k]);
        inRange &= record < m_prepared;
        const uint32_t at = std::min(record, m_prepared - 1);
        hits |= ((marked[at / 64] >> (at % 64)) & 1) << (k - block);
      }
      if (!inRange) return false;
      for (; hits != 0; hits &= hits - 1) {
        const size_t k = block + static_cast<size_t>(std::countr_zero(hits));
        Increment(RWIndexRecord(list[k]), k);
        visit(k);
      }
    }
    return true;
  }
  // CountMarked for a list whose record bitmap is `records`, a block of 64
  // records at a time: the same counts and visits in the same order.
  // REQUIRES: `records` is the bitmap of `list` over the prepared records.
  template <class Visit>
  void CountMarked(std::span<const RWIndex_t> list, const RecordBitmap& records, Visit&& visit) {
    if (records.oncePerRecord && RecordBitmap::HasBitCountInstruction()) {
      CountMarkedByInstruction(list, records, visit);
    } else {
      CountMarkedBy<false>(list, records, visit);
    }
  }
  // The walk of CountMarked, with an occurrence's place in a list that
  // holds every record once found by counting bits with POPCNT
  // (kByInstruction, which only CountMarkedByInstruction compiles to the
  // instruction) or without. Both give the same counts and visits.
  template <bool kByInstruction, class Visit>
  [[gnu::always_inline]] inline void CountMarkedBy(std::span<const RWIndex_t> list,
                                                   const RecordBitmap& records, Visit&& visit) {
    if (!records.oncePerRecord) {
      ForEachHitBlock(records, false, [&](size_t b, uint64_t hits) {
        for (size_t k = records.starts[b]; k < records.starts[b + 1]; ++k) {
          const uint32_t record = RWIndexRecord(list[k]);
          if (((hits >> (record % 64)) & 1) == 0) continue;
          Increment(record, k);
          visit(k);
        }
      });
      return;
    }
    // In a list that holds every record once, the record of an occurrence
    // found is its bit's: it is counted at once, in counts held here (each
    // count is a byte store, which may alias any member), and the
    // occurrence, which lies far apart in the list, is fetched and visited
    // later, with the others found since.
    constexpr size_t kFoundAtOnce = 256;
    std::array<uint32_t, kFoundAtOnce> found;
    size_t finds = 0;
    auto visitFound = [&] {
      for (size_t i = 0; i < finds; ++i) visit(size_t{found[i]});
      finds = 0;
    };
    uint8_t* const counts = m_counts.data();
    ForEachHitBlock(records, false, [&](size_t b, uint64_t hits) {
      for (; hits != 0; hits &= hits - 1) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(hits));
        const size_t k = records.OnceIndex<kByInstruction>(b, bit);
        __builtin_prefetch(list.data() + k);
        Increment(counts, static_cast<uint32_t>(b * 64 + bit), k);
        found[finds++] = static_cast<uint32_t>(k);
        if (finds == kFoundAtOnce) visitFound();
      }
    });
    visitFound();
  }
  bool CountUnmarked(std::span<const RWIndex_t> list) {
    for (size_t k = 0; k < list.size(); ++k) {
      const uint32_t record = RWIndexRecord(list[k]);
      if (record >= m_prepared) return false;
      Increment(record, k, !Marked(record));
    }
    return true;
  }
  // CountUnmarked for a list whose record bitmap is `records`, a block of
  // 64 records at a time: the same counts.
  // REQUIRES: `records` is the bitmap of `list` over the prepared records.
  void CountUnmarked(std::span<const RWIndex_t> list, const RecordBitmap& records) {
    ForEachHitBlock(records, true, [&](size_t b, uint64_t hits) {
      if (records.oncePerRecord) {
        // The lane an increment takes changes no count.
        for (; hits != 0; hits &= hits - 1) {
          const unsigned bit = static_cast<unsigned>(std::countr_zero(hits));
          Increment(static_cast<uint32_t>(b * 64 + bit), bit);
        }
        return;
      }
      for (size_t k = records.starts[b]; k < records.starts[b + 1]; ++k) {
        const uint32_t record = RWIndexRecord(list[k]);
        if ((hits >> (record % 64)) & 1) Increment(record, k);
      }
    });
  }
  bool Marked(uint32_t record) const { return (m_marked[record / 64] >> (record % 64)) & 1; }
  // Flags the record of every occurrence in `list`; flags change no count.
  // REQUIRES: every record lies within those prepared.
  void FlagList(std::span<const RWIndex_t> list) {
    for (const RWIndex_t rw : list) m_counts[RWIndexRecord(rw)] |= kFlag;
  }
  bool Flagged(uint32_t record) const { return m_counts[record] & kFlag; }
  // Replaces `histogram` by the count of records per number of candidates
  // of the walking count.
  void WalkedHistogram(CountHistogram& histogram);

  // Calls f(array) for each per-record array of `c` (const or not), for
  // the pool of scratches, which gives them the room that earlier searches
  // needed: their room changes no count.
  template <class Counts, class F>
  static void ForEachArray(Counts& c, F&& f) {
    f(c.m_counts);
    f(c.m_marked);
    f(c.m_touched);
  }

  // The records of a list lie far apart: their counts are fetched this
  // many occurrences ahead.
  static constexpr size_t kAhead = 16;
  void PrefetchCount(uint32_t record) const {
    if (!m_counts.empty()) PrefetchCount(m_counts.data(), m_counts.size() - 1, record);
  }
  // PrefetchCount in `counts`, m_counts' data held by a walk, whose last
  // entry is `last`.
  static void PrefetchCount(const uint8_t* counts, size_t last, uint32_t record) {
    __builtin_prefetch(counts + std::min<size_t>(record, last));
  }

 private:
  static constexpr size_t kLanes = 4;

  // CountMarkedBy<true> compiled for a CPU with POPCNT, which a walk of a
  // frequent string's records runs once per record found: everything it
  // calls is compiled into it, so that the count deep in the walk is the
  // instruction and not a library call.
  // REQUIRES: RecordBitmap::HasBitCountInstruction().
  template <class Visit>
  __attribute__((target("popcnt"), flatten)) void CountMarkedByInstruction(
      std::span<const RWIndex_t> list, const RecordBitmap& records, Visit&& visit) {
    CountMarkedBy<true>(list, records, visit);
  }
  static constexpr uint8_t kFlag = 0x80;
  // A count is read by masking with kSaturated, so the flag lies above it.
  static_assert((kSaturated & (kSaturated + 1)) == 0 && kSaturated < kFlag);

  // Calls onBlock(b, hits) in block order for every block b of `records`
  // where the records that hold the string and are marked (unmarked when
  // `unmarked`), `hits`, are not none. The blocks with hits are gathered a
  // chunk at a time without a branch, since whether a block has any
  // follows no pattern.
  template <class OnBlock>
  void ForEachHitBlock(const RecordBitmap& records, bool unmarked, OnBlock&& onBlock) const {
    constexpr size_t kChunk = 256;
    std::array<uint32_t, kChunk> blocks;
    std::array<uint64_t, kChunk> hits;
    const uint64_t* const marked = m_marked.data();
    const uint64_t flip = unmarked ? ~uint64_t{0} : 0;
    const size_t count = records.bits.size();
    for (size_t first = 0; first < count; first += kChunk) {
      const size_t end = std::min(count, first + kChunk);
      size_t found = 0;
      for (size_t b = first; b < end; ++b) {
        const uint64_t h = records.bits[b] & (marked[b] ^ flip);
        blocks[found] = static_cast<uint32_t>(b);
        hits[found] = h;
        found += h != 0;
      }
      for (size_t i = 0; i < found; ++i) onBlock(size_t{blocks[i]}, hits[i]);
    }
  }

  // Counts one more candidate of `record`, the k-th occurrence of a list,
  // when `counted` (without a branch on it); in `counts`, m_counts' data
  // held by a walk.
  void Increment(uint32_t record, size_t k, bool counted = true) {
    Increment(m_counts.data(), record, k, counted);
  }
  void Increment(uint8_t* counts, uint32_t record, size_t k, bool counted = true) {
    uint8_t& n = counts[record];
    const uint32_t count = n & kSaturated;
    // The number of candidates the record reaches, 0 once saturated or
    // when not counted.
    const uint32_t reached = count == kSaturated || !counted ? 0 : count + 1;
    n = static_cast<uint8_t>(n + (reached != 0));
    // Lanes, so that records reaching the same count do not wait on one
    // another's increment.
    ++m_reached[k % kLanes][reached];
  }

  std::vector<uint8_t> m_counts;     // by record index: count and flag
  std::vector<uint64_t> m_marked;    // a bit per record, of a walking count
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
