// ResultsStore: the answer to a search.
//
// A reference-counted collection of scored records (ResItem64), put in
// descending score order on demand, with a lookup from record ID to score,
// trimming by a score threshold and a maximum count, and the merge data: per
// module, the candidate occurrences of the accepted records, kept so that a
// later query can merge with this result.
//
// Invariants:
//   1. Every operation that adds, removes or replaces results clears both
//      the sorted and the indexed state.
//   2. The record-ID index refers to positions in m_results and is rebuilt
//      before use whenever it is not current. A record ID that occurs more
//      than once is indexed at its first position in storage order.
//   3. Moving results inside the store (sorting, growing, shrinking) never
//      copies edge lists: ResItem64 hands its edge lists over.
//   4. An operation that runs out of memory raises SorvException 5 and
//      leaves the store as it was: it makes room before it changes
//      anything. (MergeResultsStore changes no input store's results, but
//      the items it took before running out have handed their edge lists
//      to the merged store it then drops.)
//
// Ownership: Create(), MergeResultsStore() and the searches return a store
// with one reference owned by the caller; Release() destroys the store when
// the last reference is given back. The destructor is private, so nothing
// else deletes a store.
//
// Thread safety: AddRefCount() and Release() may be called from any thread.
// FindScore() and GetScoreFromRecID() may be called by several threads at
// once on a store that nobody changes meanwhile (a merge result shared by the
// module tasks of one search); they build the index once, under a lock. Every
// other operation requires that one thread at a time use the store.
#ifndef PELK_SORV2_QUERY_RESULTS_STORE_H_
#define PELK_SORV2_QUERY_RESULTS_STORE_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <mutex>
#include <vector>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API ResultsStore {
 public:
  // A new empty store holding one reference for the caller.
  static ResultsStore* Create();

  // Returns the new count.
  virtual int32_t AddRefCount();
  // Drops one reference; destroys the store when none is left. Returns the
  // new count.
  virtual int32_t Release();

  // Copies results, merge data and the sorted state. Like every other new
  // object the copy starts with no references: whoever makes it takes the
  // first one with AddRefCount(). The source's results hand their edge lists
  // over to the copy.
  ResultsStore(const ResultsStore& other);
  // Both replace the results by copies of other's results and take over its
  // sorted state; merge data and reference count stay.
  ResultsStore& operator=(const ResultsStore& other);
  void Init(const ResultsStore& other);

  uint64_t size() const { return m_results.size(); }
  bool empty() const { return m_results.empty(); }
  // Removes all results; merge data stays.
  void clear();

  // Appends a copy of `item`, which hands its edge lists over to the copy.
  // Returns the new number of results.
  uint64_t push_back(ResItem64& item);
  // Appends copies of all of other's results (their edge lists move here).
  void Insert(ResultsStore& other);
  // Appends copies of the items of `v`.
  void InsertResults(std::vector<ResItem64>& v);
  // Replaces the results by copies of the items of `v`.
  void SetResults(std::vector<ResItem64>& v);
  // Exchanges the results with `v`.
  void SwapResults(std::vector<ResItem64>& v);

  // The results in their current order. Read them by reference: copying an
  // item (even from this const vector, `auto r = GetResults()[i]` or a
  // range-for by value) hands its edge lists over to the copy and leaves
  // the store's item without them; copying the vector empties them all.
  const std::vector<ResItem64>& GetResults() const { return m_results; }
  std::vector<MaestroSearchResult>& GetMaestroSearchResults() { return m_mergeData; }
  // Resizes the merge data to `n` elements; new elements are empty.
  void SetModuleCount(uint32_t n);

  // Sorts by descending score unless already sorted; equal scores by
  // ascending record ID.
  void Sort() { SortInScore(); }
  bool GetIsSorted() const { return m_isSorted; }
  // Overwrites the sorted state; does not sort.
  void SetIsSorted(bool sorted) { m_isSorted = sorted; }

  // The score of the first result (in storage order) with `recID`, or none.
  std::optional<float> FindScore(uint64_t recID);
  // FindScore, with -1.0 for none.
  float GetScoreFromRecID(uint64_t recID);
  // The record ID and score of the best result; 0 and 0.0 for an empty
  // store. Both sort.
  uint64_t GetBestRecID();
  float GetBestScore();
  // The fixed-point score of the `count`-th best result, found without
  // sorting; 0 when the store holds fewer results or `count` is 0.
  uint16_t ScoreOfRank(uint32_t count) const;

  // The index of the first result that scores below `t`, allowing for the
  // 0.0001 that rounding to the fixed-point scale may cost a score.
  // REQUIRES: the store is sorted by descending score.
  uint32_t GetIndexBelowThreshold(float t) const;

  // Sorts, removes the results below `threshold` and then all results after
  // the first `maxCount` except those tied with the last one kept. A
  // `maxCount` of 0 or a `threshold` not above 0 only sorts. Returns the
  // number of results left.
  uint64_t Trimm(float threshold, uint32_t maxCount);

  // Appends other's merge-data element `k` to this store's element `k`,
  // then copies of other's results.
  // REQUIRES: both stores have more than `k` merge-data elements (else
  // BaseException 8).
  void Merge(ResultsStore* other, uint32_t k);
  // Appends copies of other's results; merge data is not touched. A null
  // `other` adds nothing.
  void MergeResults(ResultsStore* other);

  // A new store (one reference for the caller) with the best `maxResults`
  // results of `stores` plus every further result tied with the best score,
  // in descending score order, and the concatenated merge-data elements 0
  // of the stores. Null stores are skipped; the inputs keep their results,
  // whose edge lists move to the new store. A `maxResults` of 0 gives an
  // empty sorted store.
  // REQUIRES: every store is sorted by descending score; maxResults >= 0
  // (else BaseException 1).
  static ResultsStore* MergeResultsStore(const std::vector<ResultsStore*>& stores,
                                         int32_t maxResults);

  // Writes " The results are:" and one line per result in the current order.
  void Print(FILE* stream) const;

 private:
  ResultsStore();
  virtual ~ResultsStore();

  // Returns false when the store was sorted already.
  bool SortInScore();
  // Removes the results that score below the `count`-th best score; the
  // others keep their order.
  // REQUIRES: 0 < count < number of results.
  void DropBelowBest(uint32_t count);
  // Builds the record-ID index unless it is current.
  void SortInRecID();
  // Appends copies of the items of `src`, which may be m_results itself.
  void AppendResults(std::vector<ResItem64>& src);
  // Cuts the results at `end` and hands surplus storage back.
  void CutResults(size_t end);
  void Invalidate() {
    m_isSorted = false;
    m_isIndexed.store(false, std::memory_order_relaxed);
  }

  // One slot of the record-ID index: an open-addressing hash table with
  // linear probing, at most half full, that holds the first position of
  // every record ID. Lookups run once per candidate occurrence of a merging
  // search, so they must cost a probe or two, not a tree walk.
  struct IndexSlot {
    uint64_t recID;
    size_t position;  // in m_results, plus 1; 0 marks an empty slot
  };

  std::vector<ResItem64> m_results;
  std::vector<IndexSlot> m_recIdIndex;  // size a power of two, or empty
  uint32_t m_indexShift = 0;            // 64 - log2(m_recIdIndex.size())
  std::vector<MaestroSearchResult> m_mergeData;  // one element per module
  RefCount m_refCount;
  bool m_isSorted;
  std::atomic<bool> m_isIndexed;  // m_recIdIndex matches m_results
  std::mutex m_indexMutex;         // serialises building m_recIdIndex
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_QUERY_RESULTS_STORE_H_
