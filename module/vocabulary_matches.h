// VocabularyMatches: the matches of one database search's query words
// among the strings of the database's vocabulary, shared by its module
// searches.
//
// Each word is matched once, by the first module search that asks for it.
// A module search first offers to match each word it needs (TryMatch, which
// leaves a word that another search is matching to that search), starting
// at a word of its own, and only then waits for the words still being
// matched (Of); so the modules match the query's words in parallel and
// seldom wait.
//
// Ownership: the database search owns it for the search's duration; the
// vocabulary and the query outlive it.
//
// Thread safety: TryMatch and Of may be called from any number of threads
// at once.
#ifndef PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
#define PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/vocabulary.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

class VocabularyMatches {
 public:
  VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query);
  VocabularyMatches(const VocabularyMatches&) = delete;
  VocabularyMatches& operator=(const VocabularyMatches&) = delete;

  const Vocabulary& vocabulary() const { return m_vocabulary; }
  // The query's word count.
  uint64_t size() const { return m_words.size(); }
  // Matches word i unless it is matched already or another search is
  // matching it; returns whether its matches are ready. REQUIRES: i < size().
  bool TryMatch(uint64_t i) const;
  // The matches of word i, matched by this call or waited for.
  // REQUIRES: i < size().
  const VocabularyWordMatches& Of(uint64_t i) const;

 private:
  enum State : uint8_t { kFree, kMatching, kReady };

  const Vocabulary& m_vocabulary;
  SorvQuery& m_query;
  std::unique_ptr<std::atomic<uint8_t>[]> m_states;  // one State per word
  // Word i is written by the search that moved its state to kMatching and
  // read once the state is kReady.
  mutable std::vector<VocabularyWordMatches> m_words;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
