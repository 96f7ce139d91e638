// Which query words a split module search takes in which step.
//
// In a large module a query word that occurs in a large share of the
// records would bring in most of the module as candidates. The module search
// driver therefore looks for candidate records with the rarer words first
// and searches the frequent ones only within the records found. This unit
// makes that plan from the words' occurrence counts; the driver carries it
// out.
#ifndef PELK_SORV2_MODULE_QUERY_SPLIT_H_
#define PELK_SORV2_MODULE_QUERY_SPLIT_H_

#include <cstdint>
#include <vector>

#include "pelk/sorv2/module/query_item_freq.h"

namespace Pelk {
namespace Sorv2 {

// Modules of at most this many records are never split.
inline constexpr uint32_t kMinRecordsForSplit = 1000;

// One entry per query word with its step (SearchCallIndex): 3 for the very
// frequent words (relative frequency above 0.2), 2 for at most one word of
// middling frequency that is not the last one left for step 1, 1 for the
// rest. Entries are sorted by relative frequency, most frequent first; ties
// keep query order.
std::vector<QueryItemFreq> PlanQuerySplit(const std::vector<uint32_t>& freq, uint32_t recordCount);

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_QUERY_SPLIT_H_
