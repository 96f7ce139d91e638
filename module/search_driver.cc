// The public search of one module, with automatic query splitting.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "foundations/work_pool.h"
#include "module/approximate_matches.h"
#include "module/module_search.h"
#include "module/query_split.h"
#include "module/scratch_pool.h"
#include "module/search_scratch.h"
#include "module/search_refs.h"
#include "module/search_timing.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

namespace {

constexpr double kSplitThresholdFactor = 0.5;
constexpr uint32_t kPrecisionResultsFactor = 10;

}  // namespace

ResultsStore* ModuleSearch::Run(SorvQuery* query, TopScores* sharedFloor) {
  // The thread holds a core for the whole search, so that the evaluation's
  // fan-outs of many concurrent searches ask for helpers only where cores
  // are idle.
  const WorkPool::BusyScope busy;
  const std::vector<bool> everyWord;
  const uint64_t n = query->GetQuerySize();
  if (n < 2 || m_module.recCount <= kMinRecordsForSplit || !query->GetAutoQuerySplitting()) {
    return Search(query, everyWord, nullptr, sharedFloor);
  }

  std::vector<uint32_t> freq;
  ApproximateMatches matches(n);
  QueryFrequencies(query, freq, &matches);
  const std::vector<QueryItemFreq> plan = PlanQuerySplit(freq, m_module.recCount);
  bool split = false, allFrequent = true, middling = false;
  for (const QueryItemFreq& e : plan) {
    split |= e.SearchCallIndex != 1;
    allFrequent &= e.SearchCallIndex == 3;
    middling |= e.SearchCallIndex == 2;
  }
  // Without a rare word there is nothing to narrow the search with: the
  // query is searched whole rather than answered with nothing.
  if (!split || allFrequent) return Search(query, everyWord, &matches, sharedFloor);

  // The steps search other queries than the one whose merge the floor
  // belongs to: they keep their own.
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
    // The narrowing results serve only as the merge result of the full
    // search, which reads their scores and candidates: their edge lists
    // would be made for nothing.
    narrow->GetQueryParams().SetMap(eMapNone);
    narrow->GetQueryParams().SetMinThreshold(threshold * kSplitThresholdFactor);
    // The rare words alone rank the records otherwise than all words do: a
    // record with few words beyond the rare ones outranks the one that also
    // holds the frequent words. Keeping only the final number of results
    // here lost records that the plain search returns first; on person
    // records, keeping the intermediate count (2000 by default) loses
    // nothing that keeping every record would keep.
    narrow->GetQueryParams().SetMaximumResults(
        std::max(params.GetMaximumResults(), params.GetMaxIntermediateResults()));
    StoreRef found(Search(narrow.get(), stepWords, &matches, nullptr));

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
      return Search(full.get(), laterWords, &matches, nullptr);
    }
    if (!middling) break;
  }
  return ResultsStore::Create();
}

ResultsStore* ModuleSearch::Search(SorvQuery* query, const std::vector<bool>& wordMask,
                                   const ApproximateMatches* known,
                                   TopScores* sharedFloor) {
  const SearchClock::time_point start = SearchClock::now();
  // The search's working vectors, for its whole run (its evaluation
  // pieces only read them).
  const ScratchPool::Lease lease;
  SearchScratch& scratch = *lease;
  scratch.matches.clear();
  RetrievalTimes times;
  RetrieveCandidates(query, wordMask, known, scratch.matches, times);
  return EvaluateCandidates(query, scratch, start, SearchClock::now(), times, sharedFloor);
}

}  // namespace Sorv2
}  // namespace Pelk
