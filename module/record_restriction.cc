/*
 * Builds the allow and deny lists by which a search filters its candidates. The filtering records
 * fill the allowed list first; the merge operation then narrows or empties it, or fills the denied
 * list. Both lists must end in ascending order, since ForEachAllowed only moves forward through
 * them.
 */
#include "module/record_restriction.h"

#include <algorithm>

#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

namespace {

void SortUnique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::vector<uint32_t> Intersection(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

}  // namespace

bool MergeTakes(int32_t op, std::optional<float> score, float threshold) {
  // With a threshold of 0.3 an absent record is taken by eMergeOpBelow, as -1 < 0.3, but not with
  // a threshold of -1.
  const float s = score.value_or(-1.0f);
  if (op == eMergeOpWithin) return s > 0.0f && s >= threshold;
  if (op == eMergeOpBelow) return s < threshold;
  return false;
}

RecordIdIndex::RecordIdIndex(uint32_t records, const std::function<uint64_t(uint32_t)>& recordID) {
  std::vector<uint64_t> ids(records);
  for (uint32_t r = 0; r < records; ++r) ids[r] = recordID(r);
  m_records.resize(records);
  for (uint32_t r = 0; r < records; ++r) m_records[r] = r;
  // Stability keeps records that share an ID in ascending index order.
  std::stable_sort(m_records.begin(), m_records.end(),
                   [&ids](uint32_t a, uint32_t b) { return ids[a] < ids[b]; });
  m_ids.resize(records);
  for (uint32_t i = 0; i < records; ++i) m_ids[i] = ids[m_records[i]];
}

void RecordIdIndex::RecordsOf(uint64_t recID, std::vector<uint32_t>& out) const {
  const size_t first = std::lower_bound(m_ids.begin(), m_ids.end(), recID) - m_ids.begin();
  for (size_t i = first; i < m_ids.size() && m_ids[i] == recID; ++i) out.push_back(m_records[i]);
}

RecordRestriction::RecordRestriction(SorvQuery* query, const RecordIdIndex& index) {
  if (const PelkFilteringRecords* filter = query->GetPelkFilteringRecords()) {
    m_unrestricted = false;
    m_allowAll = false;
    // An ID that the index does not hold adds nothing, so a filter without matches leaves an empty
    // list that blocks every record.
    for (uint64_t recID : filter->GetFilteringRecords()) index.RecordsOf(recID, m_allowed);
    SortUnique(m_allowed);
  }
  ResultsStore* merged = query->GetMergeResult();
  const int32_t op = query->GetMergeOp();
  if (op == eMergeOpNone || !merged || merged->empty()) return;
  m_unrestricted = false;
  const float threshold = query->GetMergeThreshold();
  if (op == eMergeOpWithin || op == eMergeOpBelow) {
    // An ID that occurs more than once in the merge result counts with the
    // score the store reports for it.
    std::vector<uint32_t> named;
    for (const ResItem64& item : merged->GetResults()) {
      const bool taken = MergeTakes(op, merged->FindScore(item.GetRecID()), threshold);
      // Within collects the IDs that pass, below those that fail: records absent from the merge
      // result cannot be listed here, so for below the failures are denied and the rest let
      // through.
      if (op == eMergeOpWithin ? taken : !taken) index.RecordsOf(item.GetRecID(), named);
    }
    SortUnique(named);
    if (op == eMergeOpWithin) {
      m_allowed = m_allowAll ? std::move(named) : Intersection(m_allowed, named);
      m_allowAll = false;
    } else if (MergeTakes(op, std::nullopt, threshold)) {
      m_denied = std::move(named);
    } else {
      // Absent records count as -1 and fail as well: nothing passes.
      m_allowAll = false;
      m_allowed.clear();
    }
    return;
  }
  m_allowAll = false;
  m_allowed.clear();
}

}  // namespace Sorv2
}  // namespace Pelk
