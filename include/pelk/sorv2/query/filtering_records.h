// PelkFilteringRecords: an immutable set of record IDs that restricts a
// search to those records.
//
// Built once from the records of an earlier result and attached to a query;
// the module search keeps only candidate occurrences whose record ID the set
// contains. The IDs are kept sorted in ascending order, duplicates included.
//
// Ownership: reference counted (RefCounter). Create() hands out one
// reference; the set ends only through Release().
//
// Thread safety: nothing changes after Create(), so Find() may run on many
// search threads at once.
#ifndef PELK_SORV2_QUERY_FILTERING_RECORDS_H_
#define PELK_SORV2_QUERY_FILTERING_RECORDS_H_

#include <cstdint>
#include <vector>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API PelkFilteringRecords : public RefCounter {
 public:
  // The set of the record IDs of `results`, with one reference for the
  // caller.
  static PelkFilteringRecords* Create(const std::vector<ResItem64>& results);

  // Copies the IDs; the reference count stays the object's own (a copy
  // starts with none).
  PelkFilteringRecords(const PelkFilteringRecords&) = default;
  PelkFilteringRecords& operator=(const PelkFilteringRecords&) = default;

  bool Find(uint64_t recID) const;
  const std::vector<uint64_t>& GetFilteringRecords() const { return m_recIDs; }

 private:
  explicit PelkFilteringRecords(const std::vector<ResItem64>& results);
  ~PelkFilteringRecords() override;

  std::vector<uint64_t> m_recIDs;  // ascending
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_QUERY_FILTERING_RECORDS_H_
