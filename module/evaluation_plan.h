// How a module search divides its candidate records among evaluation tasks.
//
// After the candidates of a search are grouped by record, two decisions
// remain: how many candidates a record needs to be worth evaluating (a
// count histogram keeps the evaluation to roughly the best-covered records
// when there are many), and which ranges of records the parallel tasks take.
// Both are pure functions of a few counts.
#ifndef PELK_SORV2_MODULE_EVALUATION_PLAN_H_
#define PELK_SORV2_MODULE_EVALUATION_PLAN_H_

#include <array>
#include <cstdint>
#include <vector>

namespace Pelk {
namespace Sorv2 {

// Entry c counts the candidate records with c candidates; the last entry
// counts those with that many or more.
inline constexpr uint32_t kCountHistogramSize = 64;
using CountHistogram = std::array<uint32_t, kCountHistogramSize>;

// A task's share of the candidate records, [first, end).
struct RecordRange {
  uint32_t first = 0;
  uint32_t end = 0;
  bool operator==(const RecordRange&) const = default;
};

// Records per evaluation task; the last task takes the rest when fewer than
// kLastRangeEntries entries of the record starts remain (at most 7498
// records), so that no task is left with a small range.
inline constexpr uint32_t kRecordsPerTask = 5000;
inline constexpr uint32_t kLastRangeEntries = 7500;

// The fewest candidates a record must have to be evaluated: about the
// 3 x max(maxResults, 100) records with the most candidates, together with
// every record tied at the cut count and one below, and never more than
// half the number of query words (so a one-word query evaluates every
// record).
uint32_t MinimumCandidates(const CountHistogram& histogram, uint32_t maxResults,
                           uint64_t queryWords);
// The most that MinimumCandidates returns for `queryWords` words, whatever
// the histogram.
uint32_t MinimumCandidatesAtMost(uint64_t queryWords);

// The most candidates that at least `count` records have (0 when fewer
// than `count` records have candidates, or `count` is 0): the records
// with that many are few, and likely among the best.
uint32_t CandidatesOfTheMostCovered(const CountHistogram& histogram, uint32_t count);

// The task ranges over `recordCount` candidate records, in record order.
// REQUIRES: recordCount > 0.
std::vector<RecordRange> EvaluationRanges(uint32_t recordCount);

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_EVALUATION_PLAN_H_
