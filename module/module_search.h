// ModuleSearch: the search pipeline of one module.
//
// A search runs in two stages: candidate retrieval (candidate_retrieval.cc,
// numeric_variants.cc) finds, for every query word, the stored strings that
// match it; evaluation (evaluation_tasks.cc, record_evaluation.cc) walks
// their occurrences into candidates, groups them by record, scores the
// records in pieces on the shared work pool and trims the joined store. A
// search with frequent words walks them apart (frequent_word_search.cc).
// The driver (search_driver.cc) splits a query with frequent words into a
// narrowing search and a full one.
//
// The search reads the module only through its ModuleView. A disk-based
// module is read through streams of the search's own over the shared file,
// and the working vectors belong to the thread that runs the search and are
// kept for its next search, so searches of one module from many threads
// share nothing they write.
//
// Thread safety: one ModuleSearch object is used by one thread (its
// evaluation pieces run elsewhere but only read it); any number of them
// may search one module at once.
#ifndef PELK_SORV2_MODULE_MODULE_SEARCH_H_
#define PELK_SORV2_MODULE_MODULE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <vector>

#include "foundations/positional_file.h"
#include "module/module_view.h"
#include "module/search_timing.h"
#include "pelk/sorv2/module/maestro_task_params.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

class ApproximateMatches;
class FullResItem;
struct FrequentWords;
struct WordMatch;
class RecordCounts;
class RecordEvaluator;
class RecordNorms;
class RecordRestriction;
class ResultsStore;
struct SearchScratch;
class TopScores;
class VocabularyMatches;

class ModuleSearch {
 public:
  // With `vocabulary` (null: none), the module's words are matched once
  // for all modules of a database search, this one being the module of
  // index `moduleIndex` of the vocabulary; the results are the same.
  explicit ModuleSearch(const ModuleView& module, const VocabularyMatches* vocabulary = nullptr,
                        size_t moduleIndex = 0);
  ModuleSearch(const ModuleSearch&) = delete;
  ModuleSearch& operator=(const ModuleSearch&) = delete;

  // The records of the module that match `query`, scored and trimmed to
  // the query's threshold and maximum count; the caller owns the one
  // reference of the returned store. The query is not changed. A query of
  // several words whose frequent words would bring in much of a large
  // module is searched in two steps, rare words first.
  //
  // `sharedFloor` (null: none) holds the best scores that the module
  // searches of one database search share: a search of the query whole,
  // with its frequent words walked apart, counts its results into it and
  // skips the records that cannot reach its floor. Such a store may then lack
  // records below the floor that the merge of the modules' stores drops.
  ResultsStore* Run(SorvQuery* query, TopScores* sharedFloor = nullptr);

  // Per query word, the number of occurrences of its exact and (unverified)
  // approximate matches; numeric variants are not counted. Keeps the
  // approximate matches in `found` (when not null) for the search that
  // follows.
  void QueryFrequencies(SorvQuery* query, std::vector<uint32_t>& freq,
                        ApproximateMatches* found);

  // Evaluates the candidate records of one piece into a new store.
  ResultsStore* EvaluateRange(const MaestroTaskParams& p) const;

 private:
  // The search for the words that `wordMask` selects (an empty mask selects
  // every word), reusing the approximate matches in `known` (null: none),
  // with the floor of Run.
  ResultsStore* Search(SorvQuery* query, const std::vector<bool>& wordMask,
                       const ApproximateMatches* known, TopScores* sharedFloor);
  // The per-word loop: the exact, typo, numeric and approximate matches of
  // every selected word, word by word, appended to `out`.
  void RetrieveCandidates(SorvQuery* query, const std::vector<bool>& wordMask,
                          const ApproximateMatches* known, std::vector<WordMatch>& out,
                          RetrievalTimes& times);
  // Appends the candidates of every match, in the order of `matches`, that
  // pass the query's filtering records and merge operation.
  void CreateCandidates(SorvQuery* query, std::span<const WordMatch> matches,
                        std::vector<FullResItem>& out) const;
  // Appends one candidate per occurrence of `textID` that passes the
  // query's filtering records and merge operation, with the restriction
  // worked out beforehand (null: test every occurrence's record ID), each
  // with `score` on the fixed-point scale.
  // Raises 508 when the field store cannot give the occurrences.
  void CreateResultFromFSKey(uint32_t textID, uint16_t score, uint8_t strLen, SorvQuery* query,
                             uint64_t qryCnt, const RecordRestriction* restriction,
                             std::vector<FullResItem>& out) const;
  // Replaces `out` by the stored numeric variants of `word` (text ID in the
  // RWIndex field, variant length as string length, frequency 0).
  void ExpandNumQuery(uint64_t len, const char16_t* word, uint16_t qryCnt, bool insertion,
                      bool deletion, bool substitution, bool transposition,
                      std::vector<FullResItem>& out) const;
  // The text ID of the stored `word`, or none (see FindStoredWord).
  std::optional<uint32_t> FindWord(uint32_t& key, const char16_t* word) const;
  // The second stage: grouping, evaluation in pieces, trimming, the log.
  ResultsStore* EvaluateCandidates(SorvQuery* query, SearchScratch& scratch,
                                   SearchClock::time_point searchStart,
                                   SearchClock::time_point retrievalEnd,
                                   const RetrievalTimes& times,
                                   TopScores* sharedFloor) const;
  // Removes the candidates of records that evaluation skips: records with
  // fewer than `minimum` candidates, and records whose one candidate cannot
  // reach the threshold; and those of records with `below` candidates or
  // more (evaluated already).
  static void DropUnevaluated(std::vector<FullResItem>& candidates, const RecordCounts& counts,
                              uint32_t minimum, RecordEvaluator& bound,
                              uint32_t below = UINT32_MAX);
  // Replaces `to` by the candidates that DropUnevaluated would keep.
  static void CopyEvaluated(std::span<const FullResItem> candidates, std::vector<FullResItem>& to,
                            const RecordCounts& counts, uint32_t minimum, RecordEvaluator& bound,
                            uint32_t below);
  // Replaces `to` by the candidates of records with `from` to `below` - 1
  // candidates that DropUnevaluated would keep, and keeps in `candidates`,
  // in their order, only those of records with `least` to `from` - 1
  // candidates: a search that evaluates its records level by level, most
  // candidates first, passes over fewer candidates at every level.
  static void TakeEvaluated(std::vector<FullResItem>& candidates, std::vector<FullResItem>& to,
                            const RecordCounts& counts, uint32_t from, uint32_t below,
                            uint32_t least, RecordEvaluator& bound);
  // Groups `candidates` by record (with the sort buffer and record starts
  // of the scratch) and evaluates the records with at least `minimum`
  // candidates in pieces on the shared pool, with `floor` as the first
  // floor of the pieces, which count their results into `sharedFloor`
  // (null: into scores of their own together; see TopScores); returns the
  // joined store. The pieces that the calling thread runs evaluate with
  // `evaluator`, the search's own for the query (see EvaluateRange).
  ResultsStore* EvaluateRecords(SorvQuery* query, std::vector<FullResItem>& candidates,
                                SearchScratch& scratch, uint32_t minimum, uint16_t floor,
                                RecordEvaluator& evaluator,
                                TopScores* sharedFloor = nullptr) const;
  // The evaluation of a search whose frequent words are walked apart from
  // its rare ones (frequent_word_search.cc). Sets `*candidateRecords`
  // (unless null: counting them all costs a pass) to the number of records
  // with a candidate; returns the untrimmed store. With `sharedFloor`
  // (see Run) the store lacks records below it.
  ResultsStore* EvaluateByFrequentWords(SorvQuery* query, const FrequentWords& frequent,
                                        SearchScratch& scratch, RecordEvaluator& bound,
                                        uint32_t* candidateRecords,
                                        TopScores* sharedFloor) const;
  // Scores the record of the candidates items[first, last) with the working
  // state of `evaluator`, reading a disk-based module through `in`; see
  // RecordEvaluator::Evaluate for what it adds to `store` and returns.
  // REQUIRES: the candidates belong to one record.
  std::optional<uint16_t> EvaluateRecord(uint32_t first, uint32_t last,
                                         const std::vector<FullResItem>& items,
                                         RecordEvaluator& evaluator, std::istream* in,
                                         ResultsStore& store, uint16_t floor) const;
  // EvaluateRange counting its results into the best scores that the
  // pieces of one search share (see TopScores; null: the piece keeps its
  // own), and scoring with `evaluator` (null: one of its own), which the
  // piece must have to itself while it runs and which is made as the
  // piece would make its own.
  ResultsStore* EvaluateRange(const MaestroTaskParams& p, TopScores* sharedFloor,
                              RecordEvaluator* evaluator) const;
  // The records' length norms when `query` weighs pairs by length, else
  // null.
  const RecordNorms* NormsFor(const SorvQuery& query) const;
  void WriteSearchLog(const SorvQuery& query, SearchClock::duration total,
                      const RetrievalTimes& times, SearchClock::duration evaluation,
                      uint32_t resultCount) const;

  const ModuleView& m_module;
  std::optional<PositionalStream> m_stream;  // disk-based: the retrieval's reader
  std::istream* m_in;  // &*m_stream, or null for a module in memory
  const VocabularyMatches* m_vocabulary;  // null: the module matches on its own
  size_t m_moduleIndex;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_MODULE_SEARCH_H_
