// VocabularyMatches: the matches of one database search's query words
// among the strings of the database's vocabulary, shared by its module
// searches.
//
// Each word is begun once, by the first module search that asks for it:
// its scan of the approximate index is planned and split into pieces, each
// verifying what it finds, that every module search helps with. The word's
// look-ups (the word itself, its numeric variants, its short-word matches:
// up to some 10 us) are a piece of their own, so that the search that
// begins a word goes on to the next at once. A module search first begins
// each word it needs that no other search has begun (TryMatch), starting
// at a word of its own (FirstWord), then takes pieces of the words begun,
// the look-ups first, then always of the word with the most pieces left
// (HelpScanning), and then takes the words in turn (Of), helping or
// waiting where they are not ready. So the modules begin the query's words
// in parallel, and the heaviest word, whose scan ends last, has every
// module on it from the start.
//
// Ownership: the database search owns it while it searches, and the
// vocabulary and the query outlive that; it is then freed later, by another
// search (LeftoverQueue), so the destructor touches neither of them.
//
// Thread safety: every member may be called from any number of threads
// at once. A failure (out of memory) while matching a word is raised by
// every call that needs the word.
#ifndef PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
#define PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/vocabulary.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/ace_proc.h"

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
  // The word at which module `module`'s search begins its words: the
  // modules' first words lie evenly spread over the query's, so that every
  // word is reached after few others by some module.
  uint64_t FirstWord(size_t module) const {
    return m_size == 0 ? 0 : module * m_size / m_vocabulary.modules() % m_size;
  }
  // Begins word i unless another search has begun it; leaves its scan to
  // HelpScanning and Of.
  // REQUIRES: i < size().
  void TryMatch(uint64_t i) const;
  // Takes pieces of the words begun so far until none is left: a word's
  // look-up before any scan piece, else a piece of the word with the most
  // pieces left.
  void HelpScanning() const;
  // The matches of word i: matched, helped with or waited for.
  // REQUIRES: i < size().
  const VocabularyWordMatches& Of(uint64_t i) const;

 private:
  enum State : uint8_t { kFree, kStarting, kScanning, kReady, kFailed };
  // Blocks of the index's scan (512 rows each) that one piece takes.
  static constexpr uint32_t kScanBlocks = 4;
  // The first piece of a word looks it up; the scan's pieces follow.
  static constexpr uint32_t kLookUpPieces = 1;

  // One query word. The search that moves `state` from kFree to kStarting
  // writes the text, type, plan and piece counts before it publishes
  // kScanning; the search that takes the look-up piece writes the look-ups
  // of `matches`, and each scan piece's results are written by the search
  // that took the piece, into its entry of `matches.approximate`; the
  // search that ends the last piece publishes kReady.
  struct Word {
    std::atomic<uint8_t> state{kFree};
    std::atomic<uint32_t> nextPiece{0};
    std::atomic<uint32_t> piecesLeft{0};
    std::atomic<bool> failing{false};
    std::exception_ptr error;  // written by the first failing search
    uint32_t pieces = 0;
    std::u16string text;
    eStrType type = eStrNotGiven;
    std::optional<ACEProc<uint64_t>::BlockScan> scan;
    VocabularyWordMatches matches;
  };

  // Looks `w` up or scans and verifies a piece of it; false when none is
  // left to take. The search that ends the last piece makes the word ready.
  bool ScanPiece(Word& w) const;
  // ScanPiece until none is left.
  void HelpScan(Word& w) const;
  // Publishes `state`, waking the searches that wait for the word.
  static void Publish(Word& w, State state);
  // Marks the word failed with the exception being handled, then rethrows it.
  [[noreturn]] static void Fail(Word& w);

  const Vocabulary& m_vocabulary;
  SorvQuery& m_query;
  uint64_t m_size;
  std::unique_ptr<Word[]> m_words;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_VOCABULARY_MATCHES_H_
