/*
 * Keeps the record IDs of a result list, without their scores, as a sorted copy, so that Find can
 * test membership by binary search.
 */
#include "pelk/sorv2/query/filtering_records.h"

#include <algorithm>
#include <new>

#include "pelk/sorv2/foundations/out_of_memory.h"

namespace Pelk::Sorv2 {

PelkFilteringRecords::PelkFilteringRecords(const std::vector<ResItem64>& results) {
  m_recIDs.reserve(results.size());
  for (const ResItem64& r : results) m_recIDs.push_back(r.GetRecID());
  std::sort(m_recIDs.begin(), m_recIDs.end());
}

PelkFilteringRecords::~PelkFilteringRecords() = default;

PelkFilteringRecords* PelkFilteringRecords::Create(const std::vector<ResItem64>& results) {
  PelkFilteringRecords* records =
      OrOutOfMemory([&results] { return new PelkFilteringRecords(results); }, "[2654]");
  records->AddRefCount();
  return records;
}

bool PelkFilteringRecords::Find(uint64_t recID) const {
  // Yields the first ID not below recID, or end() when there is none, hence the check before
  // dereferencing.
  const auto it = std::lower_bound(m_recIDs.begin(), m_recIDs.end(), recID);
  return it != m_recIDs.end() && *it == recID;
}

}  // namespace Pelk::Sorv2
