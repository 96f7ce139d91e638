// SearchScratch: the working vectors of a module search.
//
// A search of a large module collects hundreds of thousands of candidate
// occurrences and sorts them through a buffer of the same size. Each thread
// keeps one set for the searches it runs, so these vectors keep their
// capacity and a search neither allocates them anew nor touches fresh pages.
#ifndef PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
#define PELK_SORV2_MODULE_SEARCH_SCRATCH_H_

#include <cstdint>
#include <vector>

#include "module/record_counts.h"
#include "module/word_matches.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

struct SearchScratch {
  std::vector<WordMatch> matches;
  std::vector<FullResItem> candidates;
  std::vector<FullResItem> firstRecords;  // evaluated first for a floor
  std::vector<FullResItem> sortBuffer;
  std::vector<uint32_t> recordStarts;
  RecordCounts counts;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
