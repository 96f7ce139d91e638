// Parameters of one record-evaluation task of a module search.
//
// A module search groups its candidate occurrences by record and evaluates
// ranges of records in parallel tasks; each task gets one of these. Nothing
// here is owned: the candidate list, the record starts and the query outlive
// every task of the search that made them.
#ifndef PELK_SORV2_MODULE_MAESTRO_TASK_PARAMS_H_
#define PELK_SORV2_MODULE_MAESTRO_TASK_PARAMS_H_

#include <cstdint>
#include <vector>

#include "pelk/export.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

class FullResItem;

struct PELK_SORV_API MaestroTaskParams {
  const std::vector<FullResItem>* candidates = nullptr;  // grouped by record
  const std::vector<uint32_t>* recordStarts = nullptr;  // one per record, plus the end
  uint32_t firstRecord = 0;  // index into recordStarts
  uint32_t endRecord = 0;    // exclusive
  uint32_t minCandidates = 0;  // records with fewer candidates are skipped
  SorvQuery* query = nullptr;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_MAESTRO_TASK_PARAMS_H_
