// Record evaluation of a module search: reads a candidate record's field
// runs and norms from the data store and scores it (RecordEvaluator).
#include <optional>
#include <span>
#include <vector>

#include "module/module_search.h"
#include "module/record_evaluator.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/storage/data_store.h"

namespace Pelk {
namespace Sorv2 {

// Hands one record's slice of the candidate list to the evaluator. The half-open range [first,
// last) must hold candidates of a single record, because only items[first] is asked for the record
// index. The store writes the field runs straight into the evaluator's own vectors, so the read
// has to finish before Evaluate uses them.
std::optional<uint16_t> ModuleSearch::EvaluateRecord(uint32_t first, uint32_t last,
                                                     const std::vector<FullResItem>& items,
                                                     RecordEvaluator& evaluator, std::istream* in,
                                                     ResultsStore& store, uint16_t floor) const {
  if (first >= last) return std::nullopt;
  const DataStore& data = *m_module.dataStore;
  const uint32_t record = RWIndexRecord(items[first].GetRWIndex());
  float logLenNorm = 0.0f;
  float lenFreqNorm = 0.0f;
  // With a stream the record is read through `in`, otherwise from the store alone; both calls fill
  // the same runs and norms.
  const uint64_t recID =
      in ? data.GetFieldAttributes(in, record, evaluator.FieldIDs(), evaluator.RunCounts(),
                                   logLenNorm, lenFreqNorm)
         : data.GetFieldAttributes(record, evaluator.FieldIDs(), evaluator.RunCounts(),
                                   logLenNorm, lenFreqNorm);
  return evaluator.Evaluate(std::span<const FullResItem>(items.data() + first, last - first),
                            recID, logLenNorm, lenFreqNorm, store, floor);
}

}  // namespace Sorv2
}  // namespace Pelk
