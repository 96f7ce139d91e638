// Vocabulary: the distinct strings of all modules of a database, so that
// a database search matches each query word once for all its modules.
//
// The modules of a large database hold nearly the same strings (names,
// towns, streets), and every matching decision depends only on the query
// word, the stored string and the parameters: the approximate index scores
// a row by its own codes and the length of its bank, verification compares
// two strings, the short-word matcher counts edits. So the matches of a
// word in one module are its matches among the union of the modules'
// strings, restricted to the module's strings and put in the module's
// order. The vocabulary holds that union: its strings, an approximate index
// and a short-word matcher over them, and per module the text ID of every
// union string the module stores (and of every one its own index holds).
//
// The union's index is asked without the query's cut at MaxACEResults: a
// module restricts the whole list and then cuts its share exactly as its
// own index cuts (ACEProc::GetListSize). Verification runs once, in the
// union, for every string the index finds; each module sorts its own share
// by score. A module's index finds rows of equal score by bank (string
// length), then by row; Build checks that the rows of each bank are
// strings of the bank's length in text-ID order (the order in which a
// module takes new strings), so sorting each run of equal score and length
// by text ID gives the module's order.
//
// Built only for two or more modules that are all fixed and in memory,
// with consistent stores; Build returns null otherwise, and the modules
// match on their own.
//
// Thread safety: immutable once built (the short-word matcher is built by
// its first use, once); any number of searches may read it at once.
#ifndef PELK_SORV2_MODULE_VOCABULARY_H_
#define PELK_SORV2_MODULE_VOCABULARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/ace_proc.h"
#include "pelk/sorv2/matching/short_word_matcher.h"

namespace Pelk::Sorv2 {

class ACE;
struct ModuleView;

// What one query word matched among the strings of a vocabulary.
struct VocabularyWordMatches {
  // A numeric variant of the word that some module stores.
  struct Variant {
    uint32_t id;  // union string
    float score;
    uint8_t length;
  };
  struct Approximate {
    uint32_t id;        // union string
    uint32_t indexedBy;  // bit m % 32 for every module m whose index holds it
    uint16_t verified;  // the candidates' score, when `passes`
    uint8_t score;      // the index's percent
    uint8_t length;     // of the string
    bool passes;        // whether verification accepts the string
  };
  // Whether `exact` and `numeric` hold the word's lookups; not for a word
  // that is not searched, nor for one with a zero character, which a
  // module's key table looks up in its own way.
  bool lookedUp = false;
  // The union string equal to the word, or Vocabulary::kAbsent.
  uint32_t exact = UINT32_MAX;
  // The word's numeric variants among the union strings, in the order and
  // with the repeats in which a module looks them up; empty unless the word
  // is numeric and the search approximate.
  std::vector<Variant> numeric;
  // Within the edits the short-word matcher allows, by union ID; empty
  // unless the query matches short words and the word's type allows typos.
  std::vector<ShortWordMatcher::Match> typos;
  // What one piece of the index's scan found, in its order (by bank, then
  // by row), and after it copies of the finds that verification accepts, in
  // the same order (a verified search only): one block per piece, which
  // the database search frees at its end.
  struct ScanPiece {
    std::vector<Approximate> finds;
    size_t found = 0;  // the leading entries of `finds`, which the scan found
    std::span<const Approximate> Found() const { return {finds.data(), found}; }
    std::span<const Approximate> Passing() const {
      return std::span<const Approximate>(finds).subspan(found);
    }
  };
  // Every union string the index finds, uncut and not sorted by score: the
  // pieces of the scan, in the scan's order. In a verified search `passes`
  // is worked out for every one.
  std::vector<ScanPiece> approximate;

  // How many strings `approximate` holds.
  size_t ApproximateCount() const;
};

// A match of the approximate index as a module's own index gives it: the
// module's text ID, and the union's match in VocabularyWordMatches.
struct RestrictedMatch {
  uint32_t textID;
  const VocabularyWordMatches::Approximate* match;
};

class Vocabulary {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // The vocabulary of `modules` (in the database's module order), with the
  // database's build parameters, which the index reads at every query and
  // which outlive the vocabulary; null when the modules do not qualify.
  static std::unique_ptr<const Vocabulary> Build(std::span<const ModuleView> modules,
                                                 Taker2Parameters& params);
  ~Vocabulary();
  Vocabulary(const Vocabulary&) = delete;
  Vocabulary& operator=(const Vocabulary&) = delete;

  // The union's matching of a word in steps that several searches share:
  // StartMatch empties `out` and gives the plan of the index's scan for
  // `word`, searched as `type` (see TypeForSearch) under `params` (none: the
  // word has no approximate matches). LookUp then fills in the word's other
  // matches: the word itself, its numeric variants and its short-word
  // matches. The plan's blocks are scanned in pieces, each described by
  // DescribeFound and, in a verified search, verified by Verify, into its
  // entry of out.approximate. The look-up and the pieces may run at once.
  std::optional<ACEProc<uint64_t>::BlockScan> StartMatch(const std::u16string& word,
                                                         eStrType type,
                                                         const QueryParameters& params,
                                                         VocabularyWordMatches& out) const;
  void LookUp(const std::u16string& word, eStrType type, const QueryParameters& params,
              VocabularyWordMatches& out) const;
  void DescribeFound(const std::vector<ResItem>& found,
                     VocabularyWordMatches::ScanPiece& out) const;
  void Verify(std::u16string_view word, eStrType type, const QueryParameters& params,
              VocabularyWordMatches::ScanPiece& piece) const;

  // Replaces `out` by what module `module`'s own approximate index answers
  // for the word of `matches`, in its order, trimmed to `keep` plus ties;
  // only the entries that verification accepts when `passingOnly`.
  void RestrictApproximate(size_t module, const VocabularyWordMatches& matches, size_t keep,
                           bool passingOnly, std::vector<RestrictedMatch>& out) const;
  // Replaces `out` by what module `module`'s short-word matcher answers for
  // the word of `matches`: its text IDs, in their order.
  void RestrictTypos(size_t module, const VocabularyWordMatches& matches,
                     std::vector<ShortWordMatcher::Match>& out) const;

  // The union string equal to `text`, or kAbsent.
  uint32_t Find(std::u16string_view text) const;
  // Module `module`'s text ID of union string `id` (kAbsent too), or kAbsent.
  uint32_t TextID(size_t module, uint32_t id) const {
    return id == kAbsent ? kAbsent : m_textIDs[module][id];
  }

  // Distinct strings.
  size_t size() const { return m_starts.size() - 1; }
  // The modules the vocabulary was built of.
  size_t modules() const { return m_textIDs.size(); }

 private:
  Vocabulary();

  // The string with union ID `id`; a terminating zero follows it.
  std::u16string_view String(uint32_t id) const {
    return std::u16string_view(m_chars.data() + m_starts[id],
                               m_starts[id + 1] - m_starts[id] - 1);
  }
  // Find, with the hash of `text`.
  uint32_t FindHashed(std::u16string_view text, size_t hash) const;
  void Add(std::u16string_view text);
  const ShortWordMatcher& ShortWords() const;

  std::vector<char16_t> m_chars;         // every string with its terminator
  std::vector<uint32_t> m_starts{0};     // one per string, then the end
  // The strings by hash, open addressing with linear probing; at least one
  // slot is empty, so every probe ends.
  struct Slot {
    uint32_t tag;  // the high half of the string's hash
    uint32_t id;   // kAbsent: empty
  };
  std::vector<Slot> m_slots;
  std::unique_ptr<ACE> m_ace;            // null when no module has an index
  // Per module, by union ID: the module's text ID, or kAbsent.
  std::vector<std::vector<uint32_t>> m_textIDs;
  // Per module, whether it has an index; and at u * modules + m, module m's
  // text ID of union string u if its index holds the string, or kAbsent:
  // the modules restricting one word's matches read the same lines.
  std::vector<bool> m_hasIndex;
  std::vector<uint32_t> m_indexedIDs;
  // By union ID: bit m % 32 set when the index of module m holds the
  // string, so that a module passes over most of a word's matches, which
  // other modules hold, without looking up its own text IDs.
  std::vector<uint32_t> m_indexedBy;
  mutable std::once_flag m_shortWordsOnce;
  mutable ShortWordMatcher m_shortWords;
};

// Whether database searches match their words through the database's
// vocabulary: on, unless a test turns it off to compare the results with
// those of modules that match on their own.
bool VocabularyEnabled();
void SetVocabularyEnabled(bool enabled);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MODULE_VOCABULARY_H_
