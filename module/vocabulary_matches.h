// VocabularyMatches: the matches of one database search's query words
// among the strings of the database's vocabulary, shared by its module
// searches.
//
// Each word is matched once, by the first module search that asks for it;
// the verification of its approximate matches is split into chunks that
// every module search waiting for the word helps with. A module search
// first offers to match each word it needs (TryMatch, which leaves a word
// another search is matching to that search), starting at a word of its
// own, and then takes the words in turn (Of), helping or waiting where
// they are not ready; so the modules match and verify the query's words in
// parallel.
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
#include <string>
#include <vector>

#include "module/vocabulary.h"
#include "pelk/sorv2/foundations/str_type.h"

namespace Pelk {
class SorvQuery;
namespace Sorv2 {

class VocabularyMatches {
 public:
  VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query);
  ~VocabularyMatches();
  VocabularyMatches(const VocabularyMatches&) = delete;
  VocabularyMatches& operator=(const VocabularyMatches&) = delete;

  const Vocabulary& vocabulary() const { return m_vocabulary; }
  // The query's word count.
  uint64_t size() const { return m_size; }
  // Matches word i unless another search has begun to; returns whether its
  // matches are ready. REQUIRES: i < size().
  bool TryMatch(uint64_t i) const;
  // The matches of word i: matched, helped with or waited for.
  // REQUIRES: i < size().
  const VocabularyWordMatches& Of(uint64_t i) const;

 private:
  enum State : uint8_t { kFree, kMatching, kVerifying, kReady };
  // Entries of a word's approximate matches that one chunk verifies.
  static constexpr uint32_t kChunk = 256;

  // One query word. The search that moves `state` from kFree to kMatching
  // writes everything else, before `state` becomes kVerifying or kReady;
  // then each chunk's entries are written by the search that took it.
  struct Word {
    std::atomic<uint8_t> state{kFree};
    std::atomic<uint32_t> nextChunk{0};
    std::atomic<uint32_t> chunksLeft{0};
    uint32_t chunks = 0;
    size_t verified = 0;  // leading entries to verify
    std::u16string text;
    eStrType type = eStrNotGiven;
    VocabularyWordMatches matches;
  };

  // Verifies chunks of `w` until none is left to take; the search that
  // verifies the last one makes the word ready.
  void HelpVerify(Word& w) const;

  const Vocabulary& m_vocabulary;
  SorvQuery& m_query;
  uint64_t m_size;
  std::unique_ptr<Word[]> m_words;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
