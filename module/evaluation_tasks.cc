// The second stage of a module search: candidates grouped by record, the
// records worth evaluating chosen by a count histogram, ranges of records
// evaluated in pieces on the shared work pool, their stores joined in range
// order and trimmed, and one record written to the module log.
#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "foundations/positional_file.h"
#include "foundations/work_pool.h"
#include "module/candidate_grouping.h"
#include "module/evaluation_plan.h"
#include "module/frequent_words.h"
#include "module/module_search.h"
#include "module/record_counts.h"
#include "module/record_evaluator.h"
#include "module/record_norms.h"
#include "module/search_refs.h"
#include "module/search_scratch.h"
#include "module/search_state.h"
#include "module/top_scores.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/data_store.h"

namespace Pelk {
namespace Sorv2 {

ResultsStore* ModuleSearch::EvaluateRange(const MaestroTaskParams& p) const {
  return EvaluateRange(p, nullptr, nullptr);
}

ResultsStore* ModuleSearch::EvaluateRange(const MaestroTaskParams& p, TopScores* sharedFloor,
                                          RecordEvaluator* evaluator) const {
  // Pieces of one search run at the same time: each reads a disk-based
  // module through a stream of its own.
  std::optional<PositionalStream> own;
  std::istream* in = m_module.file ? &own.emplace(*m_module.file) : nullptr;
  const DataStore& data = *m_module.dataStore;
  StoreRef store(ResultsStore::Create());
  store->SetModuleCount(1);
  const RecordNorms* norms = NormsFor(*p.query);
  std::optional<RecordEvaluator> ownEvaluator;
  if (!evaluator) {
    evaluator = &ownEvaluator.emplace(p.query, m_module.fieldWeights,
                                      Maestro::kFieldWeightCount, data.IsFixated());
    evaluator->UseLengthNorms(norms);
  }
  const std::vector<uint32_t>& starts = *p.recordStarts;
  const std::vector<FullResItem>& candidates = *p.candidates;
  // The module's trim keeps every result when the threshold is not above 0
  // or the count is 0; otherwise records below the floor are trimmed. A
  // record's candidates go to the merge data whenever it reaches the
  // threshold, so with merge data kept every such record is evaluated.
  const QueryParameters& params = p.query->GetQueryParams();
  TopScores ownScores(TopScores::CountFor(params));
  TopScores& top = sharedFloor ? *sharedFloor : ownScores;
  const bool skipBelowFloor = !p.query->GetStoreMergeData();
  // Candidate records lie far apart in the module, so their data is fetched
  // ahead of use: the norms some records ahead of the bound, and, for the
  // records of a batch that pass the bound, the records and then their
  // field steps ahead of their evaluation.
  constexpr uint32_t kNormsAhead = 8, kBatch = 64, kFieldStepsAhead = 4;
  auto recordOf = [&](uint32_t r) { return RWIndexRecord(candidates[starts[r]].GetRWIndex()); };
  std::array<uint32_t, kBatch> passed;
  for (uint32_t batch = p.firstRecord; batch < p.endRecord; batch += kBatch) {
    const uint32_t batchEnd = std::min(batch + kBatch, p.endRecord);
    uint32_t count = 0;
    for (uint32_t r = batch; r < batchEnd; ++r) {
      if (norms && r + kNormsAhead < p.endRecord) norms->Prefetch(recordOf(r + kNormsAhead));
      const uint32_t s = starts[r];
      const uint32_t e = starts[r + 1];
      if (e - s < p.minCandidates) continue;
      const std::span<const FullResItem> record(candidates.data() + s, e - s);
      if (evaluator->CannotReach(record, skipBelowFloor ? top.Floor() : 0)) continue;
      if (!in) data.PrefetchRecord(recordOf(r));
      passed[count++] = r;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (!in && k + kFieldStepsAhead < count) {
        data.PrefetchFieldSteps(recordOf(passed[k + kFieldStepsAhead]));
      }
      const std::optional<uint16_t> score = EvaluateRecord(
          starts[passed[k]], starts[passed[k] + 1], candidates, *evaluator, in, *store, top.Floor());
      if (score && *score >= top.Floor()) top.Add(*score);
    }
  }
  return store.release();
}

const RecordNorms* ModuleSearch::NormsFor(const SorvQuery& query) const {
  return query.GetQueryParams().GetTargetWeight() == 1
             ? m_module.state->LengthNorms(m_module)
             : nullptr;
}

namespace {

// Whether evaluation skips the candidate `c` of a record with `n`
// candidates.
bool Unevaluated(const FullResItem& c, uint32_t n, uint32_t minimum, RecordEvaluator& bound,
                 uint32_t below) {
  return n < minimum || n >= below ||
         (n == 1 && bound.CannotReachThreshold(std::span<const FullResItem>(&c, 1)));
}

// Calls keep(k) for every candidate k that is evaluated. The records of the
// candidates lie far apart: their counts, and their length norms where a
// record of one candidate is bounded by its norm, are fetched ahead.
template <class Keep>
void ForEachEvaluated(std::span<const FullResItem> candidates, const RecordCounts& counts,
                      uint32_t minimum, RecordEvaluator& bound, uint32_t below, Keep&& keep) {
  constexpr size_t kAhead = RecordCounts::kAhead;
  const bool normsNeeded = minimum <= 1 && below > 1;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (k + kAhead < candidates.size()) {
      const uint32_t ahead = RWIndexRecord(candidates[k + kAhead].GetRWIndex());
      counts.PrefetchCount(ahead);
      if (normsNeeded) bound.PrefetchNorm(ahead);
    }
    const uint32_t n = counts.Of(RWIndexRecord(candidates[k].GetRWIndex()));
    if (!Unevaluated(candidates[k], n, minimum, bound, below)) keep(k);
  }
}

}  // namespace

void ModuleSearch::DropUnevaluated(std::vector<FullResItem>& candidates,
                                   const RecordCounts& counts, uint32_t minimum,
                                   RecordEvaluator& bound, uint32_t below) {
  size_t kept = 0;
  ForEachEvaluated(candidates, counts, minimum, bound, below,
                   [&](size_t k) { candidates[kept++] = candidates[k]; });
  candidates.resize(kept);
}

void ModuleSearch::CopyEvaluated(std::span<const FullResItem> candidates,
                                 std::vector<FullResItem>& to, const RecordCounts& counts,
                                 uint32_t minimum, RecordEvaluator& bound, uint32_t below) {
  to.clear();
  for (const FullResItem& c : candidates) {
    const uint32_t n = counts.Of(RWIndexRecord(c.GetRWIndex()));
    if (!Unevaluated(c, n, minimum, bound, below)) to.push_back(c);
  }
}

void ModuleSearch::TakeEvaluated(std::vector<FullResItem>& candidates,
                                 std::vector<FullResItem>& to, const RecordCounts& counts,
                                 uint32_t from, uint32_t below, uint32_t least,
                                 RecordEvaluator& bound) {
  to.clear();
  FullResItem* const items = candidates.data();
  const size_t size = candidates.size();
  size_t kept = 0;
  for (size_t k = 0; k < size; ++k) {
    const uint32_t n = counts.Of(RWIndexRecord(items[k].GetRWIndex()));
    // Few candidates belong to the level or to the levels above it.
    if (n >= from) {
      if (!Unevaluated(items[k], n, from, bound, below)) to.push_back(items[k]);
      continue;
    }
    // Which of the others stay follows no pattern: each is written, and
    // kept or not without a branch. The bound of a record of one
    // candidate, which reads its length norm, is left to the level that
    // takes the record.
    items[kept] = items[k];
    kept += n >= least;
  }
  candidates.resize(kept);
}

ResultsStore* ModuleSearch::EvaluateRecords(SorvQuery* query, std::vector<FullResItem>& candidates,
                                            SearchScratch& scratch, uint32_t minimum,
                                            uint16_t floor, RecordEvaluator& evaluator,
                                            TopScores* sharedFloor) const {
  std::vector<uint32_t>& recordStarts = scratch.recordStarts;
  CountHistogram histogram;
  const uint32_t records =
      GroupCandidatesByRecord(candidates, recordStarts, histogram, scratch.sortBuffer);
  if (records == 0) {
    ResultsStore* empty = ResultsStore::Create();
    empty->SetModuleCount(1);
    return empty;
  }
  // The pieces' stores are joined in range order, whichever thread
  // evaluated them; a failure in any piece fails the search as a task
  // failure.
  const std::vector<RecordRange> ranges = EvaluationRanges(records);
  std::vector<StoreRef> stores(ranges.size());
  TopScores own(TopScores::CountFor(query->GetQueryParams()));
  TopScores& shared = sharedFloor ? *sharedFloor : own;
  shared.Raise(floor);
  // The pieces that this thread runs, one after another, share the
  // search's evaluator, whose working vectors have grown in the search's
  // earlier evaluations (as a rule all records make one piece); a piece on
  // another thread makes its own.
  const std::thread::id searching = std::this_thread::get_id();
  FanOut(ranges.size(), [&](size_t t) {
    const MaestroTaskParams p{&candidates, &recordStarts, ranges[t].first,
                              ranges[t].end, minimum,     query};
    RecordEvaluator* const searchEvaluator =
        std::this_thread::get_id() == searching ? &evaluator : nullptr;
    stores[t].reset(EvaluateRange(p, &shared, searchEvaluator));
  });
  for (size_t t = 1; t < stores.size(); ++t) stores[0]->Merge(stores[t].get(), 0);
  return stores[0].release();
}

ResultsStore* ModuleSearch::EvaluateCandidates(SorvQuery* query, SearchScratch& scratch,
                                               SearchClock::time_point searchStart,
                                               SearchClock::time_point retrievalEnd,
                                               const RetrievalTimes& times,
                                               TopScores* sharedFloor) const {
  std::vector<FullResItem>& candidates = scratch.candidates;
  candidates.clear();
  const uint32_t maxResults = query->GetQueryParams().GetMaximumResults();
  RecordEvaluator bound(query, m_module.fieldWeights, Maestro::kFieldWeightCount,
                        m_module.dataStore->IsFixated());
  bound.UseLengthNorms(NormsFor(*query));
  StoreRef result;
  uint32_t candidateRecords = 0;
  if (const std::optional<FrequentWords> frequent =
          PlanFrequentWords(*query, scratch.matches, *m_module.fieldStore, m_module.recCount, bound)) {
    result.reset(EvaluateByFrequentWords(query, *frequent, scratch, bound,
                                         m_module.log ? &candidateRecords : nullptr, sharedFloor));
  } else {
    CreateCandidates(query, scratch.matches, candidates);
    if (query->GetMergeOp() == eMergeOpWithin && query->GetMergeResult()) {
      std::vector<MaestroSearchResult>& merged =
          query->GetMergeResult()->GetMaestroSearchResults();
      if (!merged.empty()) {
        const std::vector<FullResItem>& kept = merged[0].GetFullRes();
        candidates.insert(candidates.end(), kept.begin(), kept.end());
      }
    }
    if (candidates.empty()) {
      ResultsStore* empty = ResultsStore::Create();
      empty->SetModuleCount(1);
      return empty;
    }
    CountHistogram histogram;
    uint32_t minimum = 0;
    RecordCounts& counts = scratch.counts;
    if (counts.Count(candidates, m_module.recCount, histogram)) {
      candidateRecords = counts.Records();
      minimum = MinimumCandidates(histogram, maxResults, query->GetQuerySize());
      // The candidates of records that evaluation skips go before the sort:
      // records with fewer than the minimum, and records whose one candidate
      // cannot reach the threshold.
      DropUnevaluated(candidates, counts, minimum, bound);
      counts.Clear();
    } else {
      // Grouped twice: the first grouping counts the candidates per record.
      std::vector<uint32_t>& recordStarts = scratch.recordStarts;
      candidateRecords =
          GroupCandidatesByRecord(candidates, recordStarts, histogram, scratch.sortBuffer);
      minimum = MinimumCandidates(histogram, maxResults, query->GetQuerySize());
    }
    result.reset(EvaluateRecords(query, candidates, scratch, minimum, 0, bound));
  }

  const SearchClock::time_point evaluationEnd = SearchClock::now();
  const QueryParameters& params = query->GetQueryParams();
  result->Trimm(static_cast<float>(params.GetMinThreshold()), params.GetMaximumResults());
  const SearchClock::time_point searchEnd = SearchClock::now();

  if (m_module.log) {
    WriteSearchLog(*query, searchEnd - searchStart, times, evaluationEnd - retrievalEnd,
                   candidateRecords + 1);
  }
  return result.release();
}

void ModuleSearch::WriteSearchLog(const SorvQuery& query, SearchClock::duration total,
                                  const RetrievalTimes& times, SearchClock::duration evaluation,
                                  uint32_t resultCount) const {
  std::lock_guard<std::mutex> lock(*m_module.logMutex);
  std::ostream& log = *m_module.log;
  log << "Query '" << query.GetQueryGuidString() << "' - Maestro: '" << m_module.moduleID
      << "':\n"
      << "\tTotal search time:    " << Milliseconds(total) << "ms\n"
      << "\tExact search time:    " << Milliseconds(times.exact) << "ms\n"
      << "\tACE search time:      " << Milliseconds(times.approximate) << "ms\n"
      << "\tStrOvrlp search time: " << Milliseconds(times.verification) << "ms\n"
      << "\tEvaluate search time: " << Milliseconds(evaluation) << "ms\n"
      << "\tResult count:        " << resultCount << "\n\n";
  log.flush();
}

}  // namespace Sorv2
}  // namespace Pelk
