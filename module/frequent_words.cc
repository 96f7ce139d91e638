#include "module/frequent_words.h"

#include <algorithm>

#include "module/record_evaluator.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/field_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// A word is frequent when its matches occur in at least this share of the
// records, and at least kMinOccurrences times: below that, walking it apart
// saves less than the pass over the module's counts costs.
constexpr uint32_t kFrequentShare = 32;
constexpr uint64_t kMinOccurrences = 2048;
// The floor that the frequent words are chosen for. A top-10 search of
// person records ends with a floor of about 0.45; the words whose records
// cannot reach this one are walked apart. A lower floor at the end only
// means that some of their records are walked again and evaluated.
constexpr float kExpectedFloor = 0.4f;

}  // namespace

uint64_t FrequentOccurrences(uint32_t records) {
  return std::max<uint64_t>(records / kFrequentShare, kMinOccurrences);
}

size_t FrequentWords::Pruned(RecordEvaluator& bound, uint16_t floor) const {
  size_t words = standIns.size();
  while (words > 0 &&
         !bound.WordsCannotReach(std::span<const FullResItem>(standIns.data(), words), floor)) {
    --words;
  }
  return words;
}

std::optional<FrequentWords> PlanFrequentWords(const SorvQuery& query,
                                               std::span<const WordMatch> matches,
                                               const FieldStore& fields, uint32_t records,
                                               RecordEvaluator& bound) {
  const QueryParameters& params = query.GetQueryParams();
  if (!(params.GetMinThreshold() > 0.0) || query.GetStoreMergeData() ||
      query.GetPelkFilteringRecords() ||
      (query.GetMergeOp() != eMergeOpNone && query.GetMergeResult())) {
    return std::nullopt;
  }
  const uint32_t words = static_cast<uint32_t>(query.GetQuerySize());
  struct Word {
    uint64_t occurrences = 0;
    uint16_t best = 0;  // fixed point
  };
  std::vector<Word> of(words);
  // The list headers lie apart in the store: each is fetched some matches
  // ahead of its size.
  constexpr size_t kHeadersAhead = 16;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (k + kHeadersAhead < matches.size()) {
      fields.PrefetchFixedListHeader(matches[k + kHeadersAhead].textID);
    }
    const WordMatch& m = matches[k];
    if (m.word >= words) return std::nullopt;
    of[m.word].occurrences += fields.GetListSize(m.textID);
    of[m.word].best = std::max(of[m.word].best, m.score);
  }
  const uint64_t least = FrequentOccurrences(records);
  std::vector<uint32_t> frequent;
  for (uint32_t q = 0; q < words; ++q) {
    if (of[q].occurrences >= least) frequent.push_back(q);
  }
  std::stable_sort(frequent.begin(), frequent.end(), [&](uint32_t a, uint32_t b) {
    return of[a].occurrences > of[b].occurrences;
  });

  FrequentWords plan;
  for (uint32_t q : frequent) {
    FullResItem& standIn = plan.standIns.emplace_back(0, 0.0f, static_cast<uint16_t>(q), 0, 0);
    standIn.SetScoreInt(of[q].best);
  }
  plan.standIns.resize(plan.Pruned(bound, ScoreToFixedPoint(kExpectedFloor)));
  if (plan.standIns.empty()) return std::nullopt;
  plan.rank.assign(words, 0);
  for (size_t k = 0; k < plan.standIns.size(); ++k) {
    plan.rank[plan.standIns[k].GetQueryWordIndex()] = static_cast<uint32_t>(k + 1);
  }
  return plan;
}

}  // namespace Sorv2
}  // namespace Pelk
