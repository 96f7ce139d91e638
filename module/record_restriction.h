// Which records of a module a search may take candidates from.
//
// Filtering records and merge results name records by record ID, while the
// occurrence lists of a module name them by record index. Testing every
// occurrence means reading its record's ID from the data store, one random
// memory access (or one seek, on disk) per occurrence, for lists that may
// hold tens of thousands of occurrences. The restriction turns the record
// IDs into the sorted record indexes they stand for once per search; the
// occurrence lists, which are sorted by record index too, are then tested by
// walking both in step.
//
// RecordIdIndex, built once per fixed module, maps each record ID to the
// record indexes that carry it.
//
// Thread safety: both are immutable after construction.
#ifndef PELK_SORV2_MODULE_RECORD_RESTRICTION_H_
#define PELK_SORV2_MODULE_RECORD_RESTRICTION_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pelk/sorv2/foundations/rw_index.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

// Whether merge operation `op` takes a record whose score in the merge
// result is `score` (none: the record is absent, which counts as -1):
// operation 1 when the score is above 0 and at least `threshold`,
// operation 2 when it is below `threshold`, no other operation.
bool MergeTakes(int32_t op, std::optional<float> score, float threshold);

class RecordIdIndex {
 public:
  // `recordID(r)` gives the record ID of record index r < `records`.
  RecordIdIndex(uint32_t records, const std::function<uint64_t(uint32_t)>& recordID);

  // Appends the record indexes that carry `recID` to `out`.
  void RecordsOf(uint64_t recID, std::vector<uint32_t>& out) const;

 private:
  // Sorted by record ID; entry i of both describes one record.
  std::vector<uint64_t> m_ids;
  std::vector<uint32_t> m_records;
};

class RecordRestriction {
 public:
  // The records `query` allows through its filtering records and its merge
  // operation: a record passes the filter when its ID is listed, and the
  // merge when its ID's score in the merge result is above 0 and at least
  // the threshold (operation 1) or below the threshold, absent IDs counting
  // as -1 (operation 2); other operations let no record pass. Without a
  // merge result holding results only the filter applies.
  RecordRestriction(SorvQuery* query, const RecordIdIndex& index);

  // True when the query restricts nothing.
  bool Unrestricted() const { return m_unrestricted; }

  // Calls take(k) for every k whose record index RWIndexRecord(list[k])
  // passes.
  // REQUIRES: `list` ascends.
  template <typename Take>
  void ForEachAllowed(std::span<const uint32_t> list, Take&& take) const {
    size_t a = 0, d = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      const uint32_t record = RWIndexRecord(list[k]);
      if (m_allowAll) {
        while (d < m_denied.size() && m_denied[d] < record) ++d;
        if (d < m_denied.size() && m_denied[d] == record) continue;
      } else {
        while (a < m_allowed.size() && m_allowed[a] < record) ++a;
        if (a == m_allowed.size()) return;
        if (m_allowed[a] != record) continue;
        while (d < m_denied.size() && m_denied[d] < record) ++d;
        if (d < m_denied.size() && m_denied[d] == record) continue;
      }
      take(k);
    }
  }

 private:
  bool m_unrestricted = true;
  bool m_allowAll = true;          // no list of allowed records
  std::vector<uint32_t> m_allowed;  // sorted record indexes, when !m_allowAll
  std::vector<uint32_t> m_denied;   // sorted record indexes
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_RESTRICTION_H_
