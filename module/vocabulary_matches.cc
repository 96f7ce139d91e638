#include "module/vocabulary_matches.h"

#include <algorithm>

#include "foundations/work_pool.h"
#include "module/word_rules.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

VocabularyMatches::VocabularyMatches(const Vocabulary& vocabulary, SorvQuery& query)
    : m_vocabulary(vocabulary),
      m_query(query),
      m_size(query.GetQuerySize()),
      m_words(std::make_unique<Word[]>(m_size)) {}

VocabularyMatches::~VocabularyMatches() = default;

void VocabularyMatches::Publish(Word& w, State state) {
  w.state.store(state, std::memory_order_release);
  w.state.notify_all();
}

void VocabularyMatches::Fail(Word& w) {
  if (!w.failing.exchange(true, std::memory_order_acq_rel)) {
    w.error = std::current_exception();
    Publish(w, kFailed);
  }
  throw;
}

void VocabularyMatches::TryMatch(uint64_t i) const {
  Word& w = m_words[i];
  uint8_t seen = kFree;
  if (!w.state.compare_exchange_strong(seen, kStarting, std::memory_order_acquire)) {
    if (seen == kFailed) std::rethrow_exception(w.error);
    return;
  }
  try {
    float weight = 0;
    eStrType given = eStrNotGiven;
    uint16_t fieldID = 0;
    m_query.GetQueryItem(static_cast<uint32_t>(i), w.text, weight, given, fieldID);
    w.type = TypeForSearch(given, w.text);
    w.scan = m_vocabulary.StartMatch(w.text, w.type, m_query.GetQueryParams(), w.matches);
    const uint32_t blocks = w.scan ? w.scan->Blocks() : 0;
    const uint32_t scanPieces = std::max<uint32_t>(1, (blocks + kScanBlocks - 1) / kScanBlocks);
    w.matches.approximate.resize(scanPieces);
    w.pieces = kLookUpPieces + scanPieces;
  } catch (...) {
    Fail(w);
  }
  w.piecesLeft.store(w.pieces, std::memory_order_relaxed);
  Publish(w, kScanning);
}

bool VocabularyMatches::ScanPiece(Word& w) const {
  const uint32_t p = w.nextPiece.fetch_add(1, std::memory_order_relaxed);
  if (p >= w.pieces) return false;
  const QueryParameters& params = m_query.GetQueryParams();
  // A piece verifies all it finds, although the modules' cuts at
  // MaxACEResults, which only the whole scan gives, may leave some out: as
  // a rule they keep every find, and the pieces run in parallel.
  const bool verifying = params.GetSearchType() == eSearchApproximateVerified;
  try {
    if (p < kLookUpPieces) {
      m_vocabulary.LookUp(w.text, w.type, params, w.matches);
    } else if (w.scan) {
      const uint32_t s = p - kLookUpPieces;
      thread_local std::vector<ResItem> scanned;
      scanned.clear();
      w.scan->Scan(s * kScanBlocks, (s + 1) * kScanBlocks, scanned);
      VocabularyWordMatches::ScanPiece& piece = w.matches.approximate[s];
      m_vocabulary.DescribeFound(scanned, piece);
      if (verifying) m_vocabulary.Verify(w.text, w.type, params, piece);
    }
    if (w.piecesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        !w.failing.load(std::memory_order_acquire)) {
      Publish(w, kReady);
    }
  } catch (...) {
    Fail(w);
  }
  return true;
}

void VocabularyMatches::HelpScan(Word& w) const {
  while (ScanPiece(w)) {
  }
}

void VocabularyMatches::HelpScanning() const {
  for (;;) {
    Word* next = nullptr;
    uint32_t mostLeft = 0;
    for (uint64_t i = 0; i < m_size; ++i) {
      Word& w = m_words[i];
      if (w.state.load(std::memory_order_acquire) != kScanning) continue;
      const uint32_t taken = w.nextPiece.load(std::memory_order_relaxed);
      // A look-up left is taken first, so that the word's matches are not
      // left waiting for it when its scan ends.
      if (taken < kLookUpPieces) {
        next = &w;
        break;
      }
      if (taken < w.pieces && w.pieces - taken > mostLeft) {
        mostLeft = w.pieces - taken;
        next = &w;
      }
    }
    if (!next) return;
    ScanPiece(*next);
  }
}

const VocabularyWordMatches& VocabularyMatches::Of(uint64_t i) const {
  Word& w = m_words[i];
  for (;;) {
    const uint8_t state = w.state.load(std::memory_order_acquire);
    switch (state) {
      case kReady: return w.matches;
      case kFailed: std::rethrow_exception(w.error);
      case kFree: TryMatch(i); continue;
      case kScanning: HelpScan(w); break;
      default: break;
    }
    // What is left is a piece another search is on: as a rule shorter than
    // a sleep and a wake-up on a busy machine. The search holds its core
    // meanwhile, so it spins as long as the pool's threads do.
    WorkPool::Shared().SpinWhile(
        [&] { return w.state.load(std::memory_order_acquire) == state; });
    w.state.wait(state, std::memory_order_acquire);
  }
}

}  // namespace Pelk::Sorv2
