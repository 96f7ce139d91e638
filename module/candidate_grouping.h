// Grouping the candidate occurrences of a module search by record.
#ifndef PELK_SORV2_MODULE_CANDIDATE_GROUPING_H_
#define PELK_SORV2_MODULE_CANDIDATE_GROUPING_H_

#include <cstdint>
#include <vector>

#include "module/evaluation_plan.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

// Sorts `candidates` by occurrence (RWIndex ascending, then query word
// ascending, then score descending), so that the candidates of each record
// form one run, and replaces `recordStarts` by the index of the first
// candidate of every run followed by the number of candidates. `histogram`
// is replaced by the count of records per run length. Returns the number of
// candidate records. One sort and one linear walk; no map is built.
uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram);
// The same with `buffer` as the sort's working space (its contents are
// lost; its capacity is kept for the next call).
uint32_t GroupCandidatesByRecord(std::vector<FullResItem>& candidates,
                                 std::vector<uint32_t>& recordStarts, CountHistogram& histogram,
                                 std::vector<FullResItem>& buffer);

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_CANDIDATE_GROUPING_H_
