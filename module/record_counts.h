// RecordCounts: the number of candidates of every record of a search,
// counted without sorting them.
//
// Most candidate records of a large search have one candidate and most of
// those cannot reach the query's threshold. Counting first tells them apart
// while the candidates are still unsorted, so that grouping sorts only the
// candidates of records that will be evaluated. The counts live in a
// per-record array kept between searches; only the entries a search
// touched are cleared again.
//
// Thread safety: belongs to one search at a time (SearchScratch).
#ifndef PELK_SORV2_MODULE_RECORD_COUNTS_H_
#define PELK_SORV2_MODULE_RECORD_COUNTS_H_

#include <cstdint>
#include <vector>

#include "module/evaluation_plan.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

class RecordCounts {
 public:
  static constexpr uint8_t kSaturated = 255;  // far above the histogram's range

  // Counts `candidates` of a module of `records` records and replaces
  // `histogram` by the count of records per number of candidates, as
  // GroupCandidatesByRecord would. Returns false, counting nothing, when a
  // candidate names a record beyond `records`.
  bool Count(const std::vector<FullResItem>& candidates, uint32_t records,
             CountHistogram& histogram);
  // Candidates of `record` counted by the last Count (at most 255).
  uint32_t Of(uint32_t record) const { return m_counts[record]; }
  // The records that have candidates.
  uint32_t Records() const { return static_cast<uint32_t>(m_touched.size()); }
  // Zeroes the counts of the last Count.
  void Clear();

 private:
  std::vector<uint8_t> m_counts;     // by record index
  std::vector<uint32_t> m_touched;   // records with a count
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_COUNTS_H_
