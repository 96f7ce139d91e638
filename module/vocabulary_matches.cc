#include "module/vocabulary_matches.h"

#include <string>

#include "module/word_rules.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

VocabularyMatches::VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query)
    : m_vocabulary(vocabulary),
      m_query(query),
      m_matched(std::make_unique<std::once_flag[]>(query.GetQuerySize())),
      m_words(query.GetQuerySize()) {}

const VocabularyWordMatches& VocabularyMatches::Of(uint64_t i) const {
  std::call_once(m_matched[i], [this, i] {
    std::u16string word;
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t fieldID = 0;
    m_query.GetQueryItem(static_cast<uint32_t>(i), word, weight, type, fieldID);
    m_vocabulary.Match(word, TypeForSearch(type, word), m_query.GetQueryParams(), m_words[i]);
  });
  return m_words[i];
}

}  // namespace Pelk::Sorv2
