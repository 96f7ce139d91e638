// RecordEvaluator: scores one candidate record of a module search.
//
// The candidates of one record (FullResItem occurrences, all with the same
// record index) are paired one to one with the record's words, best match
// first; every pair is weighed by its query word's weight and by a target
// weight of the record side; the pairs are aggregated per field into field
// edges, the query's target masks are applied per field, and the field
// edges are combined into the record score by the query's evaluation type.
// A record whose score reaches the query's minimum threshold is appended to
// a results store with the edges that the query's search map keeps.
//
// An evaluator reads everything it needs from the query once and keeps its
// working vectors between records, so that evaluating a record allocates
// nothing unless the record is accepted.
//
// Thread safety: one evaluator per thread. The query and the module data it
// reads must not change while it is in use.
#ifndef PELK_SORV2_MODULE_RECORD_EVALUATOR_H_
#define PELK_SORV2_MODULE_RECORD_EVALUATOR_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

class RecordNorms;
class ResultsStore;

// The frequency-weighted length term of a matched string: ln(len + 1) for
// an unknown frequency, else ln((len + L) / L) with L = ln(freq + e - 1).
float FrequencyWeightedLength(uint32_t freq, uint32_t len);

class RecordEvaluator {
 public:
  // `fieldWeights` is the module's table of kFieldWeightCount weights by
  // field ID. `normsComputed` tells whether the module's record norms exist
  // (the data store is fixated); without them the length-based evaluations
  // normalise by the record's word count.
  RecordEvaluator(SorvQuery* query, const float* fieldWeights, uint32_t fieldWeightCount,
                  bool normsComputed);

  RecordEvaluator(const RecordEvaluator&) = delete;
  RecordEvaluator& operator=(const RecordEvaluator&) = delete;

  // The field runs of the record to evaluate next: field IDs and word
  // counts of its maximal runs of equal field IDs, in word order. The
  // caller fills them (DataStore::GetFieldAttributes) before Evaluate.
  std::vector<uint32_t>& FieldIDs() { return m_runFields; }
  std::vector<uint32_t>& RunCounts() { return m_runCounts; }

  // True when `candidates` cannot make their record reach the query's
  // minimum threshold, told from the candidates alone: the record score is
  // at most the best candidate score times the shares of the query weight
  // (and of the record weight) that the candidates can cover. Evaluating
  // such a record adds nothing, so a search may skip it without reading the
  // record. False whenever the shares cannot be bounded for this query.
  bool CannotReachThreshold(std::span<const FullResItem> candidates);
  // The same, or true when they cannot make the record score reach the
  // fixed-point score `floor`.
  bool CannotReach(std::span<const FullResItem> candidates, uint16_t floor);

  // True when no record whose candidates all come from the query words of
  // `standIns` can reach the threshold or the fixed-point score `floor`:
  // one stand-in per word, carrying the word's index and the best score of
  // any of its candidates. Holds for any record, whatever its length norm;
  // false whenever the shares cannot be bounded without the record.
  bool WordsCannotReach(std::span<const FullResItem> standIns, uint16_t floor);

  // The fewest candidates with which a record can reach the threshold and
  // the fixed-point score `floor` when none of them scores above `best`:
  // c candidates cover at most the c heaviest query words. Above the
  // number of query words when no record can; 1 when the shares cannot be
  // bounded without the record.
  uint32_t CandidatesToReach(uint16_t best, uint16_t floor);

  // Lets CannotReachThreshold bound the record share with the records'
  // length norms (used when the query weighs pairs by length).
  // REQUIRES: `norms` holds every record of the module and outlives the
  // evaluator; the module's norms are computed.
  void UseLengthNorms(const RecordNorms* norms) { m_lengthNorms = norms; }
  // Fetches the length norm of `record` ahead of a bound that reads it.
  void PrefetchNorm(uint32_t record) const;

  // Evaluates `candidates` against the record `recID` whose runs were
  // filled. When its score reaches the query's minimum threshold it returns
  // the fixed-point score, appends the record to `store` if that score is
  // at least `floor` (a record below cannot enter the final results), and
  // the candidates as merge data when the query asks for them whatever the
  // floor; otherwise it returns none. Raises SorvException 8 when a
  // candidate names a word beyond the record's runs.
  // REQUIRES: every candidate has the same record index.
  std::optional<uint16_t> Evaluate(std::span<const FullResItem> candidates, uint64_t recID,
                                   float logLenNorm, float lenFreqNorm, ResultsStore& store,
                                   uint16_t floor = 0);

 private:
  // Upper bounds, told from the candidates alone, of what decides whether
  // the record passes the threshold (its score, or for eQueryTypeQueryFirst
  // the score of both shares) and of its score; infinity when they cannot
  // be bounded.
  struct Bounds {
    double pass;
    double score;
  };
  // `ofOneRecord`: the candidates are those of one record, whose length
  // norm may bound the record share.
  Bounds ScoreBounds(std::span<const FullResItem> candidates, bool ofOneRecord);
  bool Unreachable(const Bounds& bounds, uint16_t floor) const;
  float PairWeight(uint32_t field, uint32_t runCount, const FullResItem& c) const;
  float RecordNorm(float logLenNorm, float lenFreqNorm) const;

  // Whether every pair weight is part of the record norm, so that the
  // record share of a score is at most 1.
  bool RecordShareAtMostOne(bool normsComputed) const;
  float FieldWeight(uint32_t field) const;

  SorvQuery* m_query;
  const float* m_fieldWeights;
  uint32_t m_fieldWeightCount;
  eWeightEval m_pairEval;  // the query's target-weight evaluation
  eWeightEval m_normEval;  // the same, unless the norms it needs are missing
  bool m_keepWordEdges;   // by the query's search map
  bool m_keepFieldEdges;
  eQueryType m_queryType;
  double m_minThreshold;
  bool m_storeMergeData;
  bool m_maskSet;
  float m_queryNorm;
  bool m_boundable;             // ScoreBounds may bound this query's scores
  bool m_recordShareAtMostOne;
  const RecordNorms* m_lengthNorms = nullptr;
  // Per query word.
  std::vector<float> m_weights;
  std::vector<uint16_t> m_wordGroups;
  std::vector<uint16_t> m_wordFields;
  std::vector<uint8_t> m_wordLens;
  std::vector<FullResItem> m_heaviest;  // stand-ins for the words, heaviest first

  // Working state, reset after every record.
  std::vector<uint32_t> m_runFields;
  std::vector<uint32_t> m_runCounts;
  std::vector<FullResItem> m_sorted;
  std::vector<EdgeItem> m_wordEdges;
  std::vector<EdgeItem> m_fieldEdges;
  std::vector<uint8_t> m_queryWordUsed;
  std::vector<uint8_t> m_recordWordUsed;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_RECORD_EVALUATOR_H_
