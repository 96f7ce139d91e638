// WordMatchCache: the stored strings that a query word matched in one
// module, kept for the next query that holds the same word.
//
// Queries of person records repeat their words (given names, surnames,
// towns, streets), and each repetition would ask the approximate index,
// verify its answers and consult the short-word matcher again, although in
// a module that no longer changes the answer depends only on the word and
// on the query parameters that steer matching. The cache keeps that answer
// per (word, settings) key: the word's matches in the order retrieval
// found them, and, apart, the occurrence count that a split search
// estimates for the word.
//
// Memory is bounded: the entries live in shards of a fixed byte budget, and
// a shard that would exceed its share drops its oldest entries first.
//
// Thread safety: every member may be called from any thread; a shard is
// locked only while an entry is looked up, copied or inserted.
#ifndef PELK_SORV2_MODULE_WORD_MATCH_CACHE_H_
#define PELK_SORV2_MODULE_WORD_MATCH_CACHE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/word_matches.h"

namespace Pelk {
namespace Sorv2 {

// Everything besides the word that changes what a word matches. Two keys
// that compare equal must give equal matches in one module.
struct WordMatchSettings {
  uint8_t stringType = 0;  // the type the word is searched as
  uint8_t searchType = 0;
  bool shortWords = false;
  uint8_t stringThreshold = 0;  // the verification threshold that applies
  uint32_t aceThresholdBits = 0;  // the index's threshold, bit for bit
  uint32_t maxAceResults = 0;
  bool operator==(const WordMatchSettings&) const = default;
};

class WordMatchCache {
 public:
  // The whole cache holds at most about this many bytes.
  static constexpr size_t kBudgetBytes = size_t{8} << 20;

  WordMatchCache() = default;
  WordMatchCache(const WordMatchCache&) = delete;
  WordMatchCache& operator=(const WordMatchCache&) = delete;

  // Appends the matches kept for (word, settings) to `out`, as matches of
  // query word `wordIndex`, and returns true; or returns false leaving
  // `out` as it was.
  bool Find(std::u16string_view word, const WordMatchSettings& settings, uint16_t wordIndex,
            std::vector<WordMatch>& out) const;
  // A look-up for FindAll: a word with its settings and index, and the
  // answer.
  struct Lookup {
    std::u16string_view word;
    WordMatchSettings settings;
    uint16_t wordIndex = 0;
    // Set by FindAll: whether matches were kept, and where FindAll put
    // them in its `out`.
    bool found = false;
    uint32_t begin = 0, end = 0;
    size_t hash = 0;  // FindAll's own
  };
  // Find for every look-up, in their order. An entry is four or five cache
  // misses away (its shard's lock, its slot, the entry, its word and its
  // matches); FindAll fetches each step's lines for all the look-ups before
  // it takes the next step, locking each shard once per step.
  void FindAll(std::span<Lookup> lookups, std::vector<WordMatch>& out) const;
  // Keeps `matches` for (word, settings), unless an entry exists already or
  // the entry alone would exceed its shard's budget. Their word index does
  // not matter.
  void Insert(std::u16string_view word, const WordMatchSettings& settings,
              std::span<const WordMatch> matches);

  // The frequency a split search estimated for (word, settings), kept
  // apart from the matches under the same budget; none when not kept.
  std::optional<uint32_t> FindFrequency(std::u16string_view word,
                                        const WordMatchSettings& settings) const;
  void InsertFrequency(std::u16string_view word, const WordMatchSettings& settings,
                       uint32_t frequency);

  // Bytes the entries hold now, as the budget counts them.
  size_t Bytes() const;

 private:
  enum Kind : uint8_t { kMatches, kFrequency };
  // A key to look up, with its hash, which serves both the shard and the
  // slot.
  struct KeyView {
    KeyView(std::u16string_view w, const WordMatchSettings& s, Kind k);
    KeyView(std::u16string_view w, const WordMatchSettings& s, Kind k, size_t h)
        : word(w), settings(s), kind(k), hash(h) {}
    std::u16string_view word;
    const WordMatchSettings& settings;
    Kind kind;
    size_t hash;
  };
  struct Entry {
    std::u16string word;
    WordMatchSettings settings;
    Kind kind;
    size_t hash;
    std::vector<WordMatch> matches;
    uint32_t frequency = 0;
    bool Is(const KeyView& key) const {
      return hash == key.hash && kind == key.kind && settings == key.settings &&
             word == key.word;
    }
  };
  // A shard finds an entry through a table of slots holding each entry's
  // hash beside it (open addressing, linear probing, at most half full): a
  // look-up reads one slot line before the entry, where a node-based map
  // reads a bucket, the node before and the node.
  struct Slot {
    size_t hash = 0;
    const Entry* entry = nullptr;  // null: empty
  };
  struct Shard {
    mutable std::mutex mutex;  // guards the members below
    // Oldest first; a deque keeps its elements in place as it grows at the
    // back and shrinks at the front.
    std::deque<Entry> entries;
    std::vector<Slot> slots;  // a power of two in size, or empty
    size_t bytes = 0;

    const Entry* Find(const KeyView& key) const;
    // The steps of a look-up of `key` before Find: each fetches the lines
    // that the next reads, having read only lines the one before fetched.
    void FetchSlot(const KeyView& key) const;
    // The entry of the first slot on the key's probe that holds its hash,
    // as a rule the key's, without reading an entry.
    const Entry* FirstWithHash(const KeyView& key) const;
    void FetchEntry(const KeyView& key) const;
    void FetchEntryData(const KeyView& key) const;
    // Adds a slot for the newest entry.
    void AddSlot(const Entry& entry);
    // Drops the oldest entry and its slot.
    void DropOldest();
  };
  static constexpr size_t kShards = 16;
  static constexpr size_t kShardBudget = kBudgetBytes / kShards;

  static size_t BytesOf(const Entry& entry);
  // Appends the entry's matches to `out` as matches of query word
  // `wordIndex`.
  static void Append(const Entry& entry, uint16_t wordIndex, std::vector<WordMatch>& out);
  // The shard takes the hash's top bits and the slot its low ones: were
  // both the low bits, every key of a shard would share them, and only one
  // slot in kShards would start a probe.
  Shard& ShardOf(const KeyView& key) const {
    return m_shards[(key.hash >> (std::numeric_limits<size_t>::digits - 8)) % kShards];
  }
  void Store(const KeyView& key, std::span<const WordMatch> matches, uint32_t frequency);

  mutable std::array<Shard, kShards> m_shards;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_WORD_MATCH_CACHE_H_
