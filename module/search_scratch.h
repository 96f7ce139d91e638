// SearchScratch: the working vectors of a module search.
//
// A search of a large module collects hundreds of thousands of candidate
// occurrences and sorts them through a buffer of the same size. The searches
// of the process borrow these sets from a ScratchPool (scratch_pool.h), so
// the vectors keep their capacity and a search neither allocates them anew
// nor touches fresh pages.
#ifndef PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
#define PELK_SORV2_MODULE_SEARCH_SCRATCH_H_

#include <cstdint>
#include <vector>

#include "module/record_counts.h"
#include "module/word_matches.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk {
namespace Sorv2 {

struct SearchScratch {
  std::vector<WordMatch> matches;
  std::vector<FullResItem> candidates;
  std::vector<FullResItem> firstRecords;  // evaluated first for a floor
  std::vector<FullResItem> sortBuffer;
  std::vector<uint32_t> recordStarts;
  RecordCounts counts;
  // The frequent-word search's occurrence lists, one per match, and the
  // matches of its rare and of its frequent words in match order.
  std::vector<ListElements> lists;
  std::vector<uint32_t> rareMatches;
  std::vector<uint32_t> frequentMatches;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
