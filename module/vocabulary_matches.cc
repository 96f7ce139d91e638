#include "module/vocabulary_matches.h"

#include <algorithm>

#include "module/word_rules.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

VocabularyMatches::VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query)
    : m_vocabulary(vocabulary),
      m_query(query),
      m_size(query.GetQuerySize()),
      m_words(std::make_unique<Word[]>(m_size)) {}

VocabularyMatches::~VocabularyMatches() = default;

bool VocabularyMatches::TryMatch(uint64_t i) const {
  Word& w = m_words[i];
  uint8_t seen = kFree;
  if (!w.state.compare_exchange_strong(seen, kMatching, std::memory_order_acquire)) {
    return seen == kReady;
  }
  try {
    float weight = 0;
    eStrType given = eStrNotGiven;
    uint16_t fieldID = 0;
    m_query.GetQueryItem(static_cast<uint32_t>(i), w.text, weight, given, fieldID);
    w.type = TypeForSearch(given, w.text);
    w.verified = m_vocabulary.Match(w.text, w.type, m_query.GetQueryParams(), w.matches);
  } catch (...) {
    // A search that waits for the word matches it itself (and fails alike).
    w.state.store(kFree, std::memory_order_release);
    w.state.notify_all();
    throw;
  }
  if (w.verified == 0) {
    Vocabulary::CollectPassing(w.matches, 0);
    w.state.store(kReady, std::memory_order_release);
    w.state.notify_all();
    return true;
  }
  w.chunks = static_cast<uint32_t>((w.verified + kChunk - 1) / kChunk);
  w.chunksLeft.store(w.chunks, std::memory_order_relaxed);
  w.state.store(kVerifying, std::memory_order_release);
  w.state.notify_all();
  HelpVerify(w);
  return w.state.load(std::memory_order_acquire) == kReady;
}

void VocabularyMatches::HelpVerify(Word& w) const {
  for (uint32_t c; (c = w.nextChunk.fetch_add(1, std::memory_order_relaxed)) < w.chunks;) {
    const size_t first = size_t{c} * kChunk;
    m_vocabulary.Verify(w.text, w.type, m_query.GetQueryParams(), w.matches, first,
                        std::min(w.verified, first + kChunk));
    if (w.chunksLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Vocabulary::CollectPassing(w.matches, w.verified);
      w.state.store(kReady, std::memory_order_release);
      w.state.notify_all();
    }
  }
}

const VocabularyWordMatches& VocabularyMatches::Of(uint64_t i) const {
  Word& w = m_words[i];
  for (;;) {
    const uint8_t state = w.state.load(std::memory_order_acquire);
    if (state == kReady) return w.matches;
    if (state == kFree) {
      TryMatch(i);
      continue;
    }
    if (state == kVerifying) HelpVerify(w);
    w.state.wait(state, std::memory_order_acquire);
  }
}

}  // namespace Pelk::Sorv2
