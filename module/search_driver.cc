// The public search of one module, with automatic query splitting.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "module/approximate_matches.h"
#include "module/query_split.h"
#include "module/search_scratch.h"
#include "module/search_refs.h"
#include "module/search_timing.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

namespace {

constexpr double kSplitThresholdFactor = 0.5;
constexpr uint32_t kPrecisionResultsFactor = 10;

}  // namespace

ResultsStore* Maestro::SearchForRecord(SorvQuery* query) {
  std::vector<bool> everyWord;
  const uint64_t n = query->GetQuerySize();
  if (n < 2 || m_recCount <= kMinRecordsForSplit || !query->GetAutoQuerySplitting()) {
    return InternalSearchForRecord(query, everyWord);
  }

  std::vector<uint32_t> freq;
  ApproximateMatches matches(n);
  QueryFrequencies(query, freq, &matches);
  const std::vector<QueryItemFreq> plan = PlanQuerySplit(freq, m_recCount);
  bool split = false, allFrequent = true, middling = false;
  for (const QueryItemFreq& e : plan) {
    split |= e.SearchCallIndex != 1;
    allFrequent &= e.SearchCallIndex == 3;
    middling |= e.SearchCallIndex == 2;
  }
  // Without a rare word there is nothing to narrow the search with: the
  // query is searched whole rather than answered with nothing.
  if (!split || allFrequent) return InternalSearchForRecord(query, everyWord, &matches);

  const QueryParameters& params = query->GetQueryParams();
  const double threshold = params.GetMinThreshold();
  for (int32_t step = 1; step <= 2; ++step) {
    QueryRef narrow(query->Clone());
    std::vector<bool> stepWords(n, false);
    for (const QueryItemFreq& e : plan) {
      if (e.SearchCallIndex == step) {
        stepWords[e.QueryIndex] = true;
      } else {
        narrow->SetQueryWordWeight(e.QueryIndex, 0.0f);
      }
    }
    narrow->SetStoreMergeData(true);
    narrow->GetQueryParams().SetMinThreshold(threshold * kSplitThresholdFactor);
    // The rare words alone rank the records otherwise than all words do: a
    // record with few words beyond the rare ones outranks the one that also
    // holds the frequent words. Keeping only the final number of results
    // here lost records that the plain search returns first; on person
    // records, keeping the intermediate count (2000 by default) loses
    // nothing that keeping every record would keep.
    narrow->GetQueryParams().SetMaximumResults(
        std::max(params.GetMaximumResults(), params.GetMaxIntermediateResults()));
    StoreRef found(InternalSearchForRecord(narrow.get(), stepWords, &matches));

    if (!found->empty()) {
      QueryRef full(query->Clone());
      std::vector<bool> laterWords(n, false);
      for (const QueryItemFreq& e : plan) laterWords[e.QueryIndex] = e.SearchCallIndex > step;
      full->SetupMergeParams(found.get(), eMergeOpWithin,
                             static_cast<float>(threshold * kSplitThresholdFactor));
      full->SetStoreMergeData(false);
      if (params.GetOptimizeForPrecision()) {
        full->GetQueryParams().SetMaximumResults(kPrecisionResultsFactor *
                                                 params.GetMaximumResults());
      }
      return InternalSearchForRecord(full.get(), laterWords, &matches);
    }
    if (!middling) break;
  }
  return ResultsStore::Create();
}

ResultsStore* Maestro::InternalSearchForRecord(SorvQuery* query, std::vector<bool>& wordMask) {
  return InternalSearchForRecord(query, wordMask, nullptr);
}

ResultsStore* Maestro::InternalSearchForRecord(SorvQuery* query, std::vector<bool>& wordMask,
                                               const ApproximateMatches* known) {
  const SearchClock::time_point start = SearchClock::now();
  std::unique_lock<std::mutex> lock(m_scratchMutex, std::try_to_lock);
  SearchScratch own;
  if (lock.owns_lock() && !m_scratch) m_scratch = std::make_shared<SearchScratch>();
  SearchScratch& scratch = lock.owns_lock() ? *m_scratch : own;
  scratch.candidates.clear();
  RetrievalTimes times;
  RetrieveCandidates(query, wordMask, known, scratch.candidates, times);
  return EvaluateCandidates(query, scratch, start, SearchClock::now(), times);
}

}  // namespace Sorv2
}  // namespace Pelk
