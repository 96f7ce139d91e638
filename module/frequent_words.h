// FrequentWords: the query words of a search whose occurrences a module
// search walks apart, and what the records they alone bring in can score.
//
// In a large module a few words of a query (a state, a street type, a
// common name) occur in a large share of the records and make most of a
// search's candidates, though a record that holds nothing but such words
// scores too little to enter the results. The records with a candidate of
// a rare word are walked and evaluated first; the best scores among them
// give a floor, and a record whose candidates all come from frequent words
// whose best scores and weights cannot reach that floor (or the threshold)
// needs no candidates at all. Only the counts of such records are kept,
// since which records are worth evaluating depends on the counts of all.
//
// The frequent words are taken in order of their occurrences, so that the
// words whose records are pruned are always the most frequent ones.
#ifndef PELK_SORV2_MODULE_FREQUENT_WORDS_H_
#define PELK_SORV2_MODULE_FREQUENT_WORDS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "module/word_matches.h"
#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

class FieldStore;
class RecordEvaluator;

// The fewest occurrences that make a word of a search over a module of
// `records` records frequent, and a string of the module worth a record
// bitmap (see FrequentStrings).
uint64_t FrequentOccurrences(uint32_t records);

struct FrequentWords {
  // By query word: 0 for a rare word, else 1 + the word's place in
  // `standIns`.
  std::vector<uint32_t> rank;
  // One per frequent word, most occurrences first: the word's index and the
  // best score of its matches (see RecordEvaluator::WordsCannotReach).
  std::vector<FullResItem> standIns;

  // The number of leading frequent words whose records alone cannot reach
  // the threshold or the fixed-point score `floor`.
  size_t Pruned(RecordEvaluator& bound, uint16_t floor) const;
};

// The frequent words of a search of `query` over a module of `records`
// records whose field store holds the matches' occurrences, when walking
// them apart pays and cannot change the results; else nothing. A search
// that keeps merge data, is restricted to some records or has no
// threshold walks every occurrence alike.
std::optional<FrequentWords> PlanFrequentWords(const SorvQuery& query,
                                               std::span<const WordMatch> matches,
                                               const FieldStore& fields, uint32_t records,
                                               RecordEvaluator& bound);

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_FREQUENT_WORDS_H_
