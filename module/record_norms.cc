/*
 * Copies each record's length norm from the data store into one array indexed by record.
 */
#include "module/record_norms.h"

#include "foundations/huge_pages.h"
#include "pelk/sorv2/storage/data_store.h"

namespace Pelk {
namespace Sorv2 {

std::shared_ptr<const RecordNorms> RecordNorms::Copy(const DataStore& store, uint32_t records) {
  std::shared_ptr<RecordNorms> copy(new RecordNorms());
  copy->m_logLen = HugePageVector<float>(records);
  copy->m_logLen.resize(records);
  std::vector<uint32_t> fields, counts;
  for (uint32_t r = 0; r < records; ++r) {
    float lenFreqNorm = 0.0f;
    // The norm is written straight into its slot, so the array must be sized beforehand.
    store.GetFieldAttributes(r, fields, counts, copy->m_logLen[r], lenFreqNorm);
  }
  return copy;
}

}  // namespace Sorv2
}  // namespace Pelk
