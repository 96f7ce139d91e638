/*
 * Scores a record as its mean match score times its share of the query norm, the record norm or
 * both. ScoreBounds limits those shares from above by the candidates alone, so a search can drop a
 * record before its runs are read. Evaluate computes them by pairing words, folding the pairs into
 * field edges and the field edges into the score, and needs the run vectors filled first. Both
 * borrow m_queryWordUsed and must hand it back all zero.
 */
#include "module/record_evaluator.h"

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>

#include "module/record_norms.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// ln(len + 1) for every 8-bit string length, the pair weight of the
// length-based evaluation.
const std::array<float, 256>& LogLengthTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (size_t len = 0; len < t.size(); ++len) {
      t[len] = static_cast<float>(std::log(static_cast<double>(len) + 1.0));
    }
    return t;
  }();
  return table;
}

// Whether the target mask `mask` (hundredths) rejects a field whose mean
// score is `fieldScore`: a positive mask asks for at least that score, a
// negative one for less than its magnitude.
bool MaskRejects(int16_t mask, float fieldScore) {
  if (mask > 0) return mask * 0.01 > fieldScore;
  // A mask of -50 rejects a mean of 0.5 and passes 0.49. A mask of 0 would reject every score from
  // 0 up, so Evaluate tests for it before calling.
  return fieldScore >= -mask * 0.01;
}

}  // namespace

float FrequencyWeightedLength(uint32_t freq, uint32_t len) {
  // Adding e - 1 makes l equal 1 for a frequency of 1, so such a string weighs the same as one of
  // unknown frequency. Length 4 gives about 1.609 at frequency 1 but about 0.62 at frequency 100.
  static const double kEMinusOne = std::exp(1.0) - 1.0;
  if (freq == 0) return static_cast<float>(std::log(static_cast<double>(len) + 1.0));
  const double l = std::log(static_cast<double>(freq) + kEMinusOne);
  return static_cast<float>(std::log((static_cast<double>(len) + l) / l));
}

RecordEvaluator::RecordEvaluator(SorvQuery* query, const float* fieldWeights,
                                 uint32_t fieldWeightCount, bool normsComputed)
    : m_query(query), m_fieldWeights(fieldWeights), m_fieldWeightCount(fieldWeightCount) {
  const QueryParameters& params = query->GetQueryParams();
  m_pairEval = params.GetTargetWeight();
  m_normEval = m_pairEval;
  // Without computed norms only the divisor changes: pairs still weigh by length while the record
  // counts words, so the record share can exceed 1. One paired word of length 4 in a one-word
  // record gives 1.609 / 1.
  if (!normsComputed &&
      (m_pairEval == eWeightEvalLogLength || m_pairEval == eWeightEvalLengthFrequency)) {
    m_normEval = eWeightEvalWordCount;
  }
  const int32_t map = params.GetMap();
  m_keepWordEdges = map != eMapNone && map != eMapFieldEdges;
  m_keepFieldEdges = map != eMapNone && map != eMapWordEdges;
  m_queryType = query->GetQueryEvaluationType();
  m_minThreshold = params.GetMinThreshold();
  m_storeMergeData = query->GetStoreMergeData();
  m_maskSet = query->IsTargetMaskSet();
  m_queryNorm = query->GetQueryNorm();

  const uint32_t words = static_cast<uint32_t>(query->GetQuerySize());
  m_weights.resize(words);
  m_wordGroups.resize(words);
  m_wordFields.resize(words);
  m_wordLens.resize(words);
  for (uint32_t q = 0; q < words; ++q) {
    m_weights[q] = query->GetQueryWordWeight(q);
    m_wordGroups[q] = query->GetWordGroup(q);
    m_wordFields[q] = query->GetQueryFieldID(q);
    m_wordLens[q] = static_cast<uint8_t>(query->GetWordLen(static_cast<uint16_t>(q)));
  }
  m_queryWordUsed.assign(words, 0);
  m_recordWordUsed.assign(kRWIndexWordLimit, 0);
  // The bounds rely on the covered weight never shrinking with a further word and on dividing by
  // the query norm, so a negative weight or a norm of 0 turns them off.
  m_boundable = m_queryNorm > 0.0f &&
                std::all_of(m_weights.begin(), m_weights.end(), [](float w) { return w >= 0.0f; });
  m_recordShareAtMostOne = RecordShareAtMostOne(normsComputed);
  m_runFields.reserve(32);
  m_runCounts.reserve(32);
}

bool RecordEvaluator::RecordShareAtMostOne(bool normsComputed) const {
  // Pairs of weight 1 against the word count; or, with the norms computed,
  // the lengths of the record words themselves, which every candidate
  // carries unless it came unverified from the approximate index or from
  // another query's merge data.
  if (m_pairEval < eWeightEvalLogLength || m_pairEval > eWeightEvalFieldWeights) return true;
  if (m_pairEval != eWeightEvalLogLength || !normsComputed) return false;
  ResultsStore* merged = m_query->GetMergeResult();
  const bool foreignCandidates = m_query->GetMergeOp() == eMergeOpWithin && merged &&
                                 !merged->GetMaestroSearchResults().empty();
  return m_query->GetQueryParams().GetSearchType() != eSearchApproximate && !foreignCandidates;
}

void RecordEvaluator::PrefetchNorm(uint32_t record) const {
  if (m_lengthNorms) m_lengthNorms->Prefetch(record);
}

bool RecordEvaluator::CannotReachThreshold(std::span<const FullResItem> candidates) {
  return CannotReach(candidates, 0);
}

bool RecordEvaluator::CannotReach(std::span<const FullResItem> candidates, uint16_t floor) {
  // With no positive threshold and no floor there is nothing to miss, so no bound is computed. The
  // negated form sends a NaN threshold the same way.
  if (!(m_minThreshold > 0.0) && floor == 0) return false;
  return Unreachable(ScoreBounds(candidates, true), floor);
}

bool RecordEvaluator::WordsCannotReach(std::span<const FullResItem> standIns, uint16_t floor) {
  if (!(m_minThreshold > 0.0) && floor == 0) return false;
  return Unreachable(ScoreBounds(standIns, false), floor);
}

bool RecordEvaluator::Unreachable(const Bounds& bounds, uint16_t floor) const {
  // An infinite bound fails both comparisons, so a query without bounds is never skipped. With a
  // threshold of 0.5 a bound of 0.4985 is unreachable, while 0.4995 is still evaluated.
  const double least = FixedPointToScore(floor);
  // The margin covers the rounding of the single-precision sums.
  return (m_minThreshold > 0.0 && bounds.pass < m_minThreshold - 1e-3) ||
         (least > 0.0 && bounds.score < least - 1e-3);
}

uint32_t RecordEvaluator::CandidatesToReach(uint16_t best, uint16_t floor) {
  const uint32_t words = static_cast<uint32_t>(m_weights.size());
  // The ranking depends only on the weights, which stay fixed after construction, so it is built
  // on the first call and kept; only the scores are renewed per call.
  if (m_heaviest.empty()) {
    std::vector<uint32_t> order(words);
    for (uint32_t q = 0; q < words; ++q) order[q] = q;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return m_weights[a] > m_weights[b]; });
    for (uint32_t q : order) m_heaviest.emplace_back(0, 0.0f, static_cast<uint16_t>(q), 0, 0);
  }
  for (FullResItem& s : m_heaviest) s.SetScoreInt(best);
  // The bound grows with the words covered: the fewest that may reach it.
  uint32_t least = 1, most = words + 1;
  // Binary search in which `most` starts one past the word count, the answer when no number
  // suffices. With 5 words c is first 3; if that fails it is 5, and if 5 passes it is 4. An
  // unbounded query never fails, so the result falls to 1.
  while (least < most) {
    const uint32_t c = least + (most - least) / 2;
    if (WordsCannotReach(std::span<const FullResItem>(m_heaviest.data(), c), floor)) {
      least = c + 1;
    } else {
      most = c;
    }
  }
  return least;
}

RecordEvaluator::Bounds RecordEvaluator::ScoreBounds(std::span<const FullResItem> candidates,
                                                     bool ofOneRecord) {
  constexpr double kUnknown = std::numeric_limits<double>::infinity();
  if (!m_boundable || candidates.empty()) return {kUnknown, kUnknown};
  const uint32_t words = static_cast<uint32_t>(m_weights.size());
  // The stored norm may serve as divisor only when Evaluate would divide by it too and the pairs
  // weigh by log length; otherwise the share would mix two measures.
  const bool lengthNorms = ofOneRecord && m_lengthNorms && m_pairEval == eWeightEvalLogLength &&
                           m_normEval == eWeightEvalLogLength;
  uint16_t best = 0;
  double covered = 0.0;
  // The pairs weigh at most the best pair weight of each record word; the
  // candidates of one record word are adjacent.
  double pairWeights = 0.0;
  float wordWeight = 0.0f;
  RWIndex_t previous = candidates.front().GetRWIndex();
  for (const FullResItem& c : candidates) {
    const uint32_t q = c.GetQueryWordIndex();
    if (q >= words) continue;
    best = std::max(best, c.GetScoreInt());
    if (!m_queryWordUsed[q]) {
      m_queryWordUsed[q] = 1;
      covered += m_weights[q];
    }
    if (lengthNorms) {
      // A new record word closes the previous one, whose heaviest candidate is added. If a word's
      // candidates were not adjacent it would be added twice, which only loosens the bound.
      if (c.GetRWIndex() != previous) {
        pairWeights += wordWeight;
        wordWeight = 0.0f;
        previous = c.GetRWIndex();
      }
      wordWeight = std::max(wordWeight, LogLengthTable()[c.GetStringLen()]);
    }
  }
  pairWeights += wordWeight;
  for (const FullResItem& c : candidates) {
    if (c.GetQueryWordIndex() < words) m_queryWordUsed[c.GetQueryWordIndex()] = 0;
  }

  const double queryShare = covered / m_queryNorm;
  const double bestScore = FixedPointToScore(best);
  double recordShare = m_recordShareAtMostOne ? 1.0 : -1.0;  // -1: unknown
  if (lengthNorms) {
    const float norm = m_lengthNorms->LogLenNorm(RWIndexRecord(candidates.front().GetRWIndex()));
    if (norm > 0.0f) {
      const double share = pairWeights / norm;
      recordShare = recordShare < 0.0 ? share : std::min(recordShare, share);
    }
  }
  // This type ignores the record side, so it is handled before the test for an unknown record
  // share. Covering weight 2 of a query norm of 4 with a best score of 0.8 bounds the score at
  // 0.4.
  if (m_queryType == eQueryTypeQuery) {
    const double bound = queryShare * bestScore;
    return {bound, bound};
  }
  if (recordShare < 0.0) return {kUnknown, kUnknown};
  if (m_queryType == eQueryTypeTarget) {
    const double bound = recordShare * bestScore;
    return {bound, bound};
  }
  const double both = std::sqrt(recordShare * queryShare) * bestScore;
  if (m_queryType == eQueryTypeQueryFirst) {
    // A record passes by both shares and scores mostly by the query's.
    return {both, 0.98 * queryShare * bestScore + 0.02 * both};
  }
  return {both, both};
}

float RecordEvaluator::FieldWeight(uint32_t field) const {
  return field < m_fieldWeightCount ? m_fieldWeights[field] : 0.0f;
}

// The weights have to fit what RecordNorm sums. Field weights are spread over the words of a run:
// a weight of 6 over 3 words gives 2 each, so pairing the whole run adds up to the 6 that
// RecordNorm counts for it.
float RecordEvaluator::PairWeight(uint32_t field, uint32_t runCount, const FullResItem& c) const {
  switch (m_pairEval) {
    case eWeightEvalLogLength:
      return LogLengthTable()[c.GetStringLen()];
    case eWeightEvalLengthFrequency:
      return FrequencyWeightedLength(c.GetStringFrequency(), c.GetStringLen());
    case eWeightEvalTargetWeights:
      return m_query->GetTargetWeight(field) / static_cast<float>(runCount);
    case eWeightEvalFieldWeights:
      return FieldWeight(field) / static_cast<float>(runCount);
    default:
      return 1.0f;
  }
}

float RecordEvaluator::RecordNorm(float logLenNorm, float lenFreqNorm) const {
  switch (m_normEval) {
    case eWeightEvalLogLength:
      return logLenNorm;
    case eWeightEvalLengthFrequency:
      return lenFreqNorm;
    case eWeightEvalTargetWeights: {
      float sum = 0.0f;
      for (uint32_t field : m_runFields) sum += m_query->GetTargetWeight(field);
      return sum;
    }
    case eWeightEvalFieldWeights: {
      float sum = 0.0f;
      for (uint32_t field : m_runFields) sum += FieldWeight(field);
      return sum;
    }
    default: {
      uint64_t words = 0;
      for (uint32_t count : m_runCounts) words += count;
      return static_cast<float>(words);
    }
  }
}

std::optional<uint16_t> RecordEvaluator::Evaluate(std::span<const FullResItem> candidates,
                                                  uint64_t recID, float logLenNorm,
                                                  float lenFreqNorm, ResultsStore& store,
                                                  uint16_t floor) {
  if (candidates.empty()) return std::nullopt;
  // Sorted in a copy, because the merge data at the end takes the candidates in the caller's
  // order.
  m_sorted.assign(candidates.begin(), candidates.end());
  std::sort(m_sorted.begin(), m_sorted.end(), FullResItemByScore());

  // Pair greedily, best candidate first; a word on either side pairs once.
  m_wordEdges.clear();
  const size_t runs = m_runFields.size();
  const uint32_t words = static_cast<uint32_t>(m_weights.size());
  // The flags are cleared again word by word after the record, which is
  // cheaper than clearing them whole for every record.
  std::array<uint32_t, kRWIndexWordLimit> pairedQueryWord;
  std::array<uint32_t, kRWIndexWordLimit> pairedRecordWord;
  size_t pairs = 0;
  auto resetFlags = [&] {
    for (size_t i = 0; i < pairs; ++i) {
      m_queryWordUsed[pairedQueryWord[i]] = 0;
      m_recordWordUsed[pairedRecordWord[i]] = 0;
    }
  };
  // A flag left set by an exception would block that word for every later record, so this path
  // clears them too.
  try {
    for (const FullResItem& c : m_sorted) {
      const uint32_t q = c.GetQueryWordIndex();
      const uint32_t r = RWIndexWord(c.GetRWIndex());
      // The range test must come first, since q indexes the flags. A candidate skipped before the
      // flags are set leaves both words free for a weaker match.
      if (q >= words || m_queryWordUsed[q] || m_recordWordUsed[r]) continue;

      size_t run = 0;
      // Walks the runs until the word falls inside one. With runs of 3, 2 and 4 words, word 4 lies
      // in the second run at offset 1 and is stored as subfield 2.
      uint32_t offset = r;
      while (run < runs && offset >= m_runCounts[run]) offset -= m_runCounts[run++];
      if (run == runs) throw SorvException(eErrIndexOutOfRange);
      const uint32_t field = m_runFields[run];
      if (m_wordFields[q] != 0 && m_wordFields[q] != field &&
          !m_query->InOneFieldGroup(m_wordFields[q], field)) {
        continue;
      }

      const float targetWeight = PairWeight(field, m_runCounts[run], c);
      if (!(targetWeight > 0.0f)) continue;

      m_queryWordUsed[q] = 1;
      m_recordWordUsed[r] = 1;
      pairedQueryWord[pairs] = q;
      pairedRecordWord[pairs] = r;
      ++pairs;

      EdgeItem& e = m_wordEdges.emplace_back();
      e.SetField(static_cast<uint16_t>(field));
      e.SetSubfield(static_cast<uint16_t>(offset + 1));
      e.SetWordGroup(m_wordGroups[q]);
      e.SetMark(1);
      e.SetQryWeight(m_weights[q]);
      e.SetTargetWeight(targetWeight);
      e.SetEdgeWeightInt(RestoredFixedPoint(c.GetScoreInt()));
      e.SetTargetFreq(c.GetStringFrequency());
      e.SetQryLen(m_wordLens[q]);
      e.SetTargetLen(c.GetStringLen());
    }
  } catch (...) {
    resetFlags();
    throw;
  }
  resetFlags();
  if (m_wordEdges.empty()) return std::nullopt;

  // The loop below finds a field's edges by adjacency, so equal fields must lie together after
  // this sort.
  std::sort(m_wordEdges.begin(), m_wordEdges.end(), EdgeItemByPosition());
  const float recordNorm = RecordNorm(logLenNorm, lenFreqNorm);

  // One field edge per field: the weighted mean score of its pairs and the
  // field's shares of the query norm and the record norm.
  m_fieldEdges.clear();
  for (size_t begin = 0; begin < m_wordEdges.size();) {
    const uint16_t field = m_wordEdges[begin].GetField();
    float sW = 0.0f, sP = 0.0f, sQ = 0.0f, sT = 0.0f;
    size_t end = begin;
    for (; end < m_wordEdges.size() && m_wordEdges[end].GetField() == field; ++end) {
      const EdgeItem& e = m_wordEdges[end];
      const float score = e.GetEdgeWeight();
      sW += e.GetQryWeight() * score * e.GetTargetWeight();
      sP += e.GetTargetWeight() * e.GetQryWeight();
      sQ += e.GetQryWeight();
      sT += e.GetTargetWeight();
    }
    EdgeItem fieldEdge = m_wordEdges[end - 1];
    // Two pairs with query weights 2 and 1, scores 0.9 and 0.6 and target weight 1 each give 2.4 /
    // 3 = 0.8. With a query norm of 4 and a record norm of 5 the shares are 0.75 and 0.4.
    fieldEdge.SetEdgeWeight(sW / sP);
    fieldEdge.SetQryWeight(sQ / m_queryNorm);
    fieldEdge.SetTargetWeight(sT / recordNorm);
    if (m_maskSet) {
      const int16_t mask = m_query->GetTargetFieldMask(field);
      // One rejected field discards the whole record, before anything reaches the store. Fields
      // without a pair do not get here, so their masks are not tested.
      if (mask != 0 && MaskRejects(mask, fieldEdge.GetEdgeWeight())) return std::nullopt;
    }
    m_fieldEdges.push_back(fieldEdge);
    begin = end;
  }

  float sumW = 0.0f, sumP = 0.0f, sumQW = 0.0f, sumTW = 0.0f;
  for (const EdgeItem& e : m_fieldEdges) {
    const float score = e.GetEdgeWeight();
    sumW += e.GetQryWeight() * score * e.GetTargetWeight();
    sumP += e.GetTargetWeight() * e.GetQryWeight();
    sumQW += e.GetQryWeight();
    sumTW += e.GetTargetWeight();
  }
  const float mean = sumW / sumP;
  float score;
  // For a single field with mean 0.8, query share 0.75 and record share 0.4, the query type scores
  // 0.6, the target type 0.32, the default about 0.438 and the query-first type about 0.597.
  switch (m_queryType) {
    case eQueryTypeQuery:
      score = sumQW * mean;
      break;
    case eQueryTypeTarget:
      score = sumTW * mean;
      break;
    case eQueryTypeQueryFirst: {
      const float both = std::sqrt(sumTW * sumQW) * mean;
      if (!(static_cast<double>(both) >= m_minThreshold)) return std::nullopt;
      score = 0.98f * (sumQW * mean) + 0.02f * both;
      break;
    }
    default:
      score = std::sqrt(sumTW * sumQW) * mean;
      break;
  }
  // Negated so that a NaN score is rejected too.
  if (!(static_cast<double>(score) >= m_minThreshold)) return std::nullopt;

  ResItem64 item;
  item.Init(score, recID);
  // Read back from the item so that the floor is compared in the same fixed-point form that
  // callers get.
  const uint16_t reached = item.GetScoreInt();
  if (reached >= floor) {
    if (m_keepWordEdges) item.GetWordEdges().assign(m_wordEdges.begin(), m_wordEdges.end());
    if (m_keepFieldEdges) item.GetFieldEdges().assign(m_fieldEdges.begin(), m_fieldEdges.end());
    store.push_back(item);
  }
  if (m_storeMergeData) {
    std::vector<MaestroSearchResult>& mergeData = store.GetMaestroSearchResults();
    if (mergeData.empty()) store.SetModuleCount(1);
    std::vector<FullResItem>& kept = mergeData[0].GetFullRes();
    kept.insert(kept.end(), candidates.begin(), candidates.end());
  }
  return reached;
}

}  // namespace Sorv2
}  // namespace Pelk
