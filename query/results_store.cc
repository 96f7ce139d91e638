#include "pelk/sorv2/query/results_store.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "pelk/base.h"
#include "pelk/ref.h"
#include "foundations/reserve_more.h"
#include "pelk/sorv2/foundations/out_of_memory.h"

namespace Pelk::Sorv2 {

namespace {

// A cut that leaves room for more than this many further results hands the
// surplus storage back.
constexpr size_t kMaxSpareResults = 50;

// Trimm selects the best results before sorting when the store holds more
// than this many times the results it keeps.
constexpr uint64_t kPreselectFactor = 2;

// Descending score, and records of equal score by ascending record ID, so
// that a store's order, and which of the records tied at a cut a merge
// keeps, depend only on the results and never on the order in which the
// evaluation found them. The raw fixed-point values order exactly as the
// float scores read from them (every step of the scale is far above a
// float's resolution), and comparing them costs no conversion.
bool ScoresHigher(const ResItem64& a, const ResItem64& b) {
  if (a.GetScoreInt() != b.GetScoreInt()) return a.GetScoreInt() > b.GetScoreInt();
  return a.GetRecID() < b.GetRecID();
}

}  // namespace

ResultsStore::ResultsStore() : m_isSorted(false), m_isIndexed(false) {}

ResultsStore::ResultsStore(const ResultsStore& other)
    : m_results(other.m_results),
      m_mergeData(other.m_mergeData),
      m_isSorted(other.m_isSorted),
      m_isIndexed(false) {}

ResultsStore::~ResultsStore() = default;

ResultsStore* ResultsStore::Create() {
  ResultsStore* store = OrOutOfMemory([] { return new ResultsStore(); }, "[369]");
  store->AddRefCount();
  return store;
}

int32_t ResultsStore::AddRefCount() { return m_refCount.Add(); }

int32_t ResultsStore::Release() {
  const int32_t left = m_refCount.Drop();
  if (left <= 0) delete this;
  return left;
}

ResultsStore& ResultsStore::operator=(const ResultsStore& other) {
  Init(other);
  return *this;
}

void ResultsStore::Init(const ResultsStore& other) {
  if (&other == this) return;
  // Room first, so that running out of memory leaves the store as it was.
  OrOutOfMemory([&] { m_results.reserve(other.m_results.size()); });
  // Emptied first, so that the copies are constructed (taking other's edge
  // lists) rather than assigned over the old items, which would exchange
  // the old items' edge lists into `other`.
  m_results.clear();
  m_results.insert(m_results.end(), other.m_results.begin(), other.m_results.end());
  m_isSorted = other.m_isSorted;
  m_isIndexed.store(false, std::memory_order_relaxed);
}

void ResultsStore::SetModuleCount(uint32_t n) {
  OrOutOfMemory([&] { m_mergeData.resize(n); });
}

void ResultsStore::clear() {
  m_results.clear();
  Invalidate();
}

uint64_t ResultsStore::push_back(ResItem64& item) {
  OrOutOfMemory([&] { ReserveMore(m_results, 1); });
  m_results.emplace_back(item);
  Invalidate();
  return m_results.size();
}

void ResultsStore::AppendResults(std::vector<ResItem64>& src) {
  // Reserving first keeps `src` valid when it is m_results itself.
  const size_t count = src.size();
  OrOutOfMemory([&] { ReserveMore(m_results, count); });
  for (size_t i = 0; i < count; ++i) m_results.emplace_back(src[i]);
}

void ResultsStore::Insert(ResultsStore& other) {
  AppendResults(other.m_results);
  Invalidate();
}

void ResultsStore::InsertResults(std::vector<ResItem64>& v) {
  AppendResults(v);
  Invalidate();
}

void ResultsStore::SetResults(std::vector<ResItem64>& v) {
  if (&v != &m_results) {
    // Room first, so that running out of memory leaves the old results.
    OrOutOfMemory([&] { m_results.reserve(v.size()); });
    m_results.clear();
    AppendResults(v);
  }
  Invalidate();
}

void ResultsStore::SwapResults(std::vector<ResItem64>& v) {
  m_results.swap(v);
  Invalidate();
}

bool ResultsStore::SortInScore() {
  if (m_isSorted) return false;
  if (m_results.size() >= 2) std::sort(m_results.begin(), m_results.end(), ScoresHigher);
  m_isSorted = true;
  return true;
}

namespace {

// Fibonacci hashing: the multiplication spreads dense and strided record
// IDs alike over the high bits, which pick the slot.
inline size_t SlotOf(uint64_t recID, uint32_t shift) {
  return static_cast<size_t>((recID * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

void ResultsStore::SortInRecID() {
  if (m_isIndexed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(m_indexMutex);
  if (m_isIndexed.load(std::memory_order_relaxed)) return;
  m_recIdIndex.clear();
  if (m_results.size() >= 2) {
    uint32_t bits = 2;
    while ((size_t{1} << bits) < 2 * m_results.size()) ++bits;
    OrOutOfMemory([&] { m_recIdIndex.assign(size_t{1} << bits, IndexSlot{0, 0}); });
    m_indexShift = 64 - bits;
    const size_t mask = m_recIdIndex.size() - 1;
    for (size_t i = 0; i < m_results.size(); ++i) {
      const uint64_t id = m_results[i].GetRecID();
      size_t slot = SlotOf(id, m_indexShift);
      // Results are entered in storage order, so a duplicated ID keeps its
      // first position.
      while (m_recIdIndex[slot].position != 0 && m_recIdIndex[slot].recID != id) {
        slot = (slot + 1) & mask;
      }
      if (m_recIdIndex[slot].position == 0) m_recIdIndex[slot] = IndexSlot{id, i + 1};
    }
  }
  m_isIndexed.store(true, std::memory_order_release);
}

std::optional<float> ResultsStore::FindScore(uint64_t recID) {
  SortInRecID();
  if (m_results.empty()) return std::nullopt;
  if (m_results.size() == 1) {
    if (m_results[0].GetRecID() != recID) return std::nullopt;
    return m_results[0].GetScore();
  }
  const size_t mask = m_recIdIndex.size() - 1;
  for (size_t slot = SlotOf(recID, m_indexShift);; slot = (slot + 1) & mask) {
    const IndexSlot& entry = m_recIdIndex[slot];
    if (entry.position == 0) return std::nullopt;
    if (entry.recID == recID) return m_results[entry.position - 1].GetScore();
  }
}

float ResultsStore::GetScoreFromRecID(uint64_t recID) { return FindScore(recID).value_or(-1.0f); }

uint64_t ResultsStore::GetBestRecID() {
  if (m_results.empty()) return 0;
  SortInScore();
  return m_results.front().GetRecID();
}

float ResultsStore::GetBestScore() {
  if (m_results.empty()) return 0.0f;
  SortInScore();
  return m_results.front().GetScore();
}

uint32_t ResultsStore::GetIndexBelowThreshold(float t) const {
  const size_t n = m_results.size();
  if (n == 0) return 0;
  if (n == 1) return m_results[0].GetScore() > t ? 1 : 0;
  if (m_results.back().GetScore() > t) return static_cast<uint32_t>(n);
  if (t > m_results.front().GetScore()) return 0;

  // A score stored as floor(s * 50000) may lie a hair below the threshold it
  // was meant to reach; lowering the cut by 0.0001 and rounding it onto the
  // same scale keeps such results. Stored scores compare the same as
  // integers and as floats.
  float lowered = static_cast<float>(static_cast<double>(t) - 0.0001);
  lowered = std::clamp(lowered, 0.0f, 1.0f);
  const uint16_t cut = ScoreToFixedPoint(lowered);
  const auto first_below = std::partition_point(
      m_results.begin(), m_results.end(),
      [cut](const ResItem64& r) { return r.GetScoreInt() >= cut; });
  return static_cast<uint32_t>(first_below - m_results.begin());
}

void ResultsStore::CutResults(size_t end) {
  m_results.erase(m_results.begin() + static_cast<std::ptrdiff_t>(end), m_results.end());
  if (m_results.capacity() - m_results.size() > kMaxSpareResults) m_results.shrink_to_fit();
  Invalidate();
}

uint16_t ResultsStore::ScoreOfRank(uint32_t count) const {
  if (count == 0 || m_results.size() < count) return 0;
  // A search's store often holds many times the results it keeps: the
  // scores are selected, not sorted, in a buffer the thread keeps.
  thread_local std::vector<uint16_t> scores;
  OrOutOfMemory([&] { scores.resize(m_results.size()); });
  for (size_t i = 0; i < m_results.size(); ++i) scores[i] = m_results[i].GetScoreInt();
  std::nth_element(scores.begin(), scores.begin() + (count - 1), scores.end(),
                   std::greater<uint16_t>());
  return scores[count - 1];
}

void ResultsStore::DropBelowBest(uint32_t count) {
  const uint16_t cut = ScoreOfRank(count);
  const auto kept = std::remove_if(m_results.begin(), m_results.end(),
                                  [cut](const ResItem64& r) { return r.GetScoreInt() < cut; });
  CutResults(static_cast<size_t>(kept - m_results.begin()));
}

uint64_t ResultsStore::Trimm(float threshold, uint32_t maxCount) {
  if (m_results.empty()) return 0;
  // Results below the maxCount-th best score go in the end whatever the
  // threshold cuts (that cut keeps the best results); dropping them first
  // leaves only a few to sort.
  if (maxCount > 0 && threshold > 0.0f && !m_isSorted &&
      m_results.size() > kPreselectFactor * static_cast<uint64_t>(maxCount)) {
    DropBelowBest(maxCount);
  }
  SortInScore();
  if (maxCount == 0 || !(threshold > 0.0f)) return m_results.size();

  if (threshold > m_results.back().GetScore()) {
    CutResults(GetIndexBelowThreshold(threshold));
    SortInScore();
  }
  if (maxCount < m_results.size()) {
    // Results tied with the last one within the count stay as well.
    const float last_kept = m_results[maxCount - 1].GetScore();
    size_t end = maxCount;
    while (end < m_results.size() && m_results[end].GetScore() == last_kept) ++end;
    if (end < m_results.size()) CutResults(end);
    SortInScore();
  }
  return m_results.size();
}

void ResultsStore::Merge(ResultsStore* other, uint32_t k) {
  if (other == nullptr || k >= m_mergeData.size() || k >= other->m_mergeData.size()) {
    throw BaseException(eErrIndexOutOfRange, "merge-data element out of range");
  }
  std::vector<FullResItem>& to = m_mergeData[k].GetFullRes();
  std::vector<FullResItem>& from = other->m_mergeData[k].GetFullRes();
  const size_t count = from.size();
  // Room for both lists first: running out of memory changes neither, and
  // `from` stays valid when it is `to`.
  OrOutOfMemory([&] {
    ReserveMore(to, count);
    ReserveMore(m_results, other->m_results.size());
  });
  for (size_t i = 0; i < count; ++i) to.push_back(from[i]);
  MergeResults(other);
}

void ResultsStore::MergeResults(ResultsStore* other) {
  if (other == nullptr || other->m_results.empty()) return;
  AppendResults(other->m_results);
  Invalidate();
}

ResultsStore* ResultsStore::MergeResultsStore(const std::vector<ResultsStore*>& stores,
                                              int32_t maxResults) {
  if (maxResults < 0) throw BaseException(eErrInvalidArgument, "maxResults must not be negative");

  struct Cursor {
    std::vector<ResItem64>* results;
    size_t next;
  };
  std::vector<Cursor> lists;
  std::vector<std::vector<FullResItem>*> merge_data;
  OrOutOfMemory([&] {
    lists.reserve(stores.size());
    merge_data.reserve(stores.size());
  });
  size_t available = 0;
  size_t merge_count = 0;
  for (ResultsStore* store : stores) {
    if (store == nullptr) continue;
    if (!store->m_results.empty()) {
      lists.push_back({&store->m_results, 0});
      available += store->m_results.size();
    }
    if (!store->m_mergeData.empty()) {
      merge_data.push_back(&store->m_mergeData[0].GetFullRes());
      merge_count += merge_data.back()->size();
    }
  }

  Ref<ResultsStore> merged(Create());  // destroyed if anything below throws
  merged->SetModuleCount(1);
  if (maxResults == 0) {
    merged->m_isSorted = true;
    return merged.release();
  }
  const size_t limit = static_cast<size_t>(maxResults);
  OrOutOfMemory([&] { merged->m_results.reserve(std::min(2 * limit, available)); });

  std::vector<ResItem64>& out = merged->m_results;
  while (!lists.empty()) {
    // The highest current score wins; on a tie the earliest list.
    size_t best = 0;
    float best_score = (*lists[0].results)[lists[0].next].GetScore();
    for (size_t i = 1; i < lists.size(); ++i) {
      const float score = (*lists[i].results)[lists[i].next].GetScore();
      if (score > best_score) {
        best = i;
        best_score = score;
      }
    }
    // Past the limit only results tied with the best score are taken.
    if (out.size() >= limit && best_score != out.front().GetScore()) break;
    Cursor& cursor = lists[best];
    OrOutOfMemory([&] { ReserveMore(out, 1); });
    out.emplace_back((*cursor.results)[cursor.next]);
    if (++cursor.next == cursor.results->size()) {
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }

  if (!merge_data.empty()) {
    std::vector<FullResItem>& to = merged->m_mergeData[0].GetFullRes();
    OrOutOfMemory([&] { to.reserve(merge_count); });
    for (const std::vector<FullResItem>* from : merge_data) {
      to.insert(to.end(), from->begin(), from->end());
    }
  }
  merged->Invalidate();
  merged->m_isSorted = true;
  return merged.release();
}

void ResultsStore::Print(FILE* stream) const {
  std::fprintf(stream, " The results are:\n");
  for (size_t i = 0; i < m_results.size(); ++i) {
    std::fprintf(stream, " rank = %zu score = %f recID = %llu\n", i + 1,
                 static_cast<double>(m_results[i].GetScore()),
                 static_cast<unsigned long long>(m_results[i].GetRecID()));
  }
}

}  // namespace Pelk::Sorv2
