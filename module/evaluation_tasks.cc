// The second stage of a module search: candidates grouped by record, the
// records worth evaluating chosen by a count histogram, ranges of records
// evaluated in parallel tasks, their stores joined and trimmed, and one
// record written to the module log.
#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "module/candidate_grouping.h"
#include "module/evaluation_plan.h"
#include "module/record_evaluator.h"
#include "module/record_norms.h"
#include "module/search_refs.h"
#include "module/search_scratch.h"
#include "module/search_timing.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/data_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

using EvaluationTask = Task<MaestroTaskParams, ResultsStore*>;

}  // namespace

ResultsStore* Maestro::Action(MaestroTaskParams p) {
  // The evaluation tasks of one search run at the same time, and reading a
  // disk-based module moves the position of its stream: each task reads
  // through a stream of its own.
  std::unique_ptr<std::ifstream> own;
  if (IsDiskBased()) {
    own = std::make_unique<std::ifstream>(m_modFilename, std::ios::binary);
    if (!*own) throw FileIOException(eErrFileRead, m_modFilename);
  }
  return EvaluateRange(p, own.get());
}

ResultsStore* Maestro::EvaluateRange(const MaestroTaskParams& p, std::istream* in) const {
  StoreRef store(ResultsStore::Create());
  store->SetModuleCount(1);
  RecordEvaluator evaluator(p.query, m_fieldWeights, kFieldWeightCount, m_dataStore->IsFixated());
  const RecordNorms* norms =
      p.query->GetQueryParams().GetTargetWeight() == 1 ? LengthNorms() : nullptr;
  evaluator.UseLengthNorms(norms);
  const std::vector<uint32_t>& starts = *p.recordStarts;
  const std::vector<FullResItem>& candidates = *p.candidates;
  // Candidate records lie far apart in the module, so their data is fetched
  // ahead of use: the norms some records ahead of the bound, and, for the
  // records of a batch that pass the bound, the records and then their
  // field steps ahead of their evaluation.
  constexpr uint32_t kNormsAhead = 8, kBatch = 64, kFieldStepsAhead = 4;
  auto recordOf = [&](uint32_t r) { return candidates[starts[r]].GetRWIndex() >> 9; };
  std::array<uint32_t, kBatch> passed;
  for (uint32_t batch = p.firstRecord; batch < p.endRecord; batch += kBatch) {
    const uint32_t batchEnd = std::min(batch + kBatch, p.endRecord);
    uint32_t count = 0;
    for (uint32_t r = batch; r < batchEnd; ++r) {
      if (norms && r + kNormsAhead < p.endRecord) norms->Prefetch(recordOf(r + kNormsAhead));
      const uint32_t s = starts[r];
      const uint32_t e = starts[r + 1];
      if (e - s < p.minCandidates) continue;
      if (evaluator.CannotReachThreshold(std::span<const FullResItem>(candidates.data() + s, e - s))) {
        continue;
      }
      if (!in) m_dataStore->PrefetchRecord(recordOf(r));
      passed[count++] = r;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (!in && k + kFieldStepsAhead < count) {
        m_dataStore->PrefetchFieldSteps(recordOf(passed[k + kFieldStepsAhead]));
      }
      EvaluateRecord(starts[passed[k]], starts[passed[k] + 1], candidates, evaluator, in, *store);
    }
  }
  return store.release();
}

const RecordNorms* Maestro::LengthNorms() const {
  if (!m_fixed || IsDiskBased() || !m_dataStore->IsFixated()) return nullptr;
  std::call_once(m_lengthNormsOnce,
                 [this] { m_lengthNorms = RecordNorms::Copy(*m_dataStore, m_recCount); });
  return m_lengthNorms.get();
}

ResultsStore* Maestro::EvaluateCandidates(SorvQuery* query, SearchScratch& scratch,
                                          SearchClock::time_point searchStart,
                                          SearchClock::time_point retrievalEnd,
                                          const RetrievalTimes& times) {
  std::vector<FullResItem>& candidates = scratch.candidates;
  if (query->GetMergeOp() == eMergeOpWithin && query->GetMergeResult()) {
    std::vector<MaestroSearchResult>& merged = query->GetMergeResult()->GetMaestroSearchResults();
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

  std::vector<uint32_t>& recordStarts = scratch.recordStarts;
  CountHistogram histogram;
  const uint32_t records =
      GroupCandidatesByRecord(candidates, recordStarts, histogram, scratch.sortBuffer);
  const uint32_t minimum = MinimumCandidates(
      histogram, query->GetQueryParams().GetMaximumResults(), query->GetQuerySize());

  // Every range but the last goes to a task of its own; the calling thread
  // evaluates the last range meanwhile instead of only waiting.
  const std::vector<RecordRange> ranges = EvaluationRanges(records);
  std::vector<std::unique_ptr<EvaluationTask>> tasks;
  tasks.reserve(ranges.size() - 1);
  for (size_t t = 0; t + 1 < ranges.size(); ++t) {
    const MaestroTaskParams p{&candidates, &recordStarts, ranges[t].first, ranges[t].end, minimum, query};
    tasks.push_back(std::make_unique<EvaluationTask>(this, p));
    tasks.back()->Start();
  }
  StoreRef last;
  std::optional<std::string> lastError;
  try {
    const MaestroTaskParams p{&candidates,      &recordStarts, ranges.back().first,
                              ranges.back().end, minimum,       query};
    last.reset(EvaluateRange(p, m_file.get()));
  } catch (const std::exception& e) {
    lastError = e.what();
  }

  // Join in range order. The first failure is the one reported, as a task
  // failure, whichever thread it happened on; the stores of the other
  // ranges are released.
  StoreRef result;
  std::optional<std::string> error;
  auto join = [&](StoreRef store) {
    if (error) return;
    if (!result) {
      result = std::move(store);
    } else {
      result->Merge(store.get(), 0);
    }
  };
  for (std::unique_ptr<EvaluationTask>& task : tasks) {
    task->Wait();
    if (task->GetTaskState() == eTaskFailed) {
      if (!error) error = task->GetTaskError();
    } else {
      join(StoreRef(task->GetResult()));
    }
    task.reset();
  }
  if (lastError && !error) error = lastError;
  join(std::move(last));
  if (error) throw BaseException(eErrTaskFailed, *error);

  const SearchClock::time_point evaluationEnd = SearchClock::now();
  const QueryParameters& params = query->GetQueryParams();
  result->Trimm(static_cast<float>(params.GetMinThreshold()), params.GetMaximumResults());
  const SearchClock::time_point searchEnd = SearchClock::now();

  if (m_logEnabled) {
    WriteSearchLog(*query, searchEnd - searchStart, times, evaluationEnd - retrievalEnd,
                   static_cast<uint32_t>(recordStarts.size()));
  }
  return result.release();
}

void Maestro::WriteSearchLog(const SorvQuery& query, SearchClock::duration total,
                             const RetrievalTimes& times, SearchClock::duration evaluation,
                             uint32_t resultCount) const {
  std::lock_guard<std::mutex> lock(m_logMutex);
  m_log << "Query '" << query.GetQueryGuidString() << "' - Maestro: '" << m_moduleID << "':\n"
        << "\tTotal search time:    " << Milliseconds(total) << "ms\n"
        << "\tExact search time:    " << Milliseconds(times.exact) << "ms\n"
        << "\tACE search time:      " << Milliseconds(times.approximate) << "ms\n"
        << "\tStrOvrlp search time: " << Milliseconds(times.verification) << "ms\n"
        << "\tEvaluate search time: " << Milliseconds(evaluation) << "ms\n"
        << "\tResult count:        " << resultCount << "\n\n";
  m_log.flush();
}

}  // namespace Sorv2
}  // namespace Pelk
