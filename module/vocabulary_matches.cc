#include "module/vocabulary_matches.h"

#include <string>

#include "module/word_rules.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

VocabularyMatches::VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query)
    : m_vocabulary(vocabulary),
      m_query(query),
      m_states(std::make_unique<std::atomic<uint8_t>[]>(query.GetQuerySize())),
      m_words(query.GetQuerySize()) {}

bool VocabularyMatches::TryMatch(uint64_t i) const {
  std::atomic<uint8_t>& state = m_states[i];
  uint8_t seen = kFree;
  if (!state.compare_exchange_strong(seen, kMatching, std::memory_order_acquire)) {
    return seen == kReady;
  }
  try {
    std::u16string word;
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t fieldID = 0;
    m_query.GetQueryItem(static_cast<uint32_t>(i), word, weight, type, fieldID);
    m_vocabulary.Match(word, TypeForSearch(type, word), m_query.GetQueryParams(), m_words[i]);
  } catch (...) {
    // A search that waits for the word matches it itself (and fails alike).
    state.store(kFree, std::memory_order_release);
    state.notify_all();
    throw;
  }
  state.store(kReady, std::memory_order_release);
  state.notify_all();
  return true;
}

const VocabularyWordMatches& VocabularyMatches::Of(uint64_t i) const {
  while (!TryMatch(i)) m_states[i].wait(kMatching, std::memory_order_acquire);
  return m_words[i];
}

}  // namespace Pelk::Sorv2
