// VocabularyMatches: the matches of one database search's query words
// among the strings of the database's vocabulary, shared by its module
// searches.
//
// Each word is matched by the first module search that asks for it, once;
// a module search that asks while another matches the word waits for it.
// Module searches ask for their words starting at different words (see
// ModuleSearch), so the modules match the query's words in parallel.
//
// Ownership: the database search owns it for the search's duration; the
// vocabulary and the query outlive it.
//
// Thread safety: Of may be called from any number of threads at once.
#ifndef PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
#define PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_

#include <cstdint>
#include <memory>
#include <mutex>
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
  // The matches of query word i. REQUIRES: i < size().
  const VocabularyWordMatches& Of(uint64_t i) const;

 private:
  const Vocabulary& m_vocabulary;
  SorvQuery& m_query;
  std::unique_ptr<std::once_flag[]> m_matched;  // one per word
  mutable std::vector<VocabularyWordMatches> m_words;  // each written once, under its flag
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
