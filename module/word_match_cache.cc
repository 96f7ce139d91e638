/*
 * Serves look-ups and insertions by hashing the word, its settings and the kind of answer into one
 * key, whose hash picks a shard and the slot where the probe starts. The public methods take the
 * shard's mutex, and the shard's own methods rely on it being held: an entry pointer is good only
 * until the lock is released. Insertions drop old entries, append the new one to the queue, then
 * point a slot at it. Look-ups leave the queue's order alone, so entries leave by age, not by last
 * use.
 */
#include "module/word_match_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace Pelk {
namespace Sorv2 {

namespace {

// What an entry costs beyond its matches and word: its fixed part in the
// deque, its share of the slots and the vector headers.
constexpr size_t kEntryOverhead = 128;

}  // namespace

WordMatchCache::KeyView::KeyView(std::u16string_view w, const WordMatchSettings& s, Kind k)
    : word(w), settings(s), kind(k) {
  size_t h = std::hash<std::u16string_view>()(w);
  // The shift by 40 pushes the top 8 bits of maxAceResults out of the word. That can only cause
  // equal hashes, since Entry::Is compares the settings in full.
  const uint64_t packed = uint64_t{k} | uint64_t{s.stringType} << 8 |
                          uint64_t{s.searchType} << 16 | uint64_t{s.shortWords} << 24 |
                          uint64_t{s.stringThreshold} << 32 | uint64_t{s.maxAceResults} << 40;
  h ^= std::hash<uint64_t>()(packed) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<uint32_t>()(s.aceThresholdBits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  hash = h;
}

void WordMatchCache::Append(const Entry& entry, uint16_t wordIndex, std::vector<WordMatch>& out) {
  // The copy takes the caller's word index; the entry keeps whatever index it was stored with.
  for (WordMatch m : entry.matches) {
    m.word = wordIndex;
    out.push_back(m);
  }
}

size_t WordMatchCache::BytesOf(const Entry& entry) {
  // Counts sizes, not capacities, so Store and DropOldest get the same figure for an entry. A
  // 5-unit word with 3 matches of 12 bytes counts 128 + 10 + 36 = 174.
  return kEntryOverhead + entry.word.size() * sizeof(char16_t) +
         entry.matches.size() * sizeof(WordMatch);
}

const WordMatchCache::Entry* WordMatchCache::Shard::Find(const KeyView& key) const {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  // Ends at an empty slot, which exists because AddSlot keeps at least half of them empty.
  for (size_t k = key.hash & mask; slots[k].entry; k = (k + 1) & mask) {
    if (slots[k].hash == key.hash && slots[k].entry->Is(key)) return slots[k].entry;
  }
  return nullptr;
}

void WordMatchCache::Shard::FetchSlot(const KeyView& key) const {
  if (!slots.empty()) __builtin_prefetch(&slots[key.hash & (slots.size() - 1)]);
}

// May return another key's entry with an equal hash, so it serves prefetching only.
const WordMatchCache::Entry* WordMatchCache::Shard::FirstWithHash(const KeyView& key) const {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t k = key.hash & mask; slots[k].entry; k = (k + 1) & mask) {
    if (slots[k].hash == key.hash) return slots[k].entry;
  }
  return nullptr;
}

void WordMatchCache::Shard::FetchEntry(const KeyView& key) const {
  if (const Entry* entry = FirstWithHash(key)) {
    __builtin_prefetch(entry);
    // An entry can straddle cache lines, so its last byte is fetched too.
    __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(Entry) - 1);
  }
}

void WordMatchCache::Shard::FetchEntryData(const KeyView& key) const {
  if (const Entry* entry = FirstWithHash(key)) {
    __builtin_prefetch(entry->word.data());
    __builtin_prefetch(entry->matches.data());
  }
}

void WordMatchCache::Shard::AddSlot(const Entry& entry) {
  // `entry` is already in the queue and counted: the first one makes 64 slots, the 33rd (66 > 64)
  // makes 128.
  if (2 * entries.size() > slots.size()) {
    std::vector<Slot> grown(std::max<size_t>(64, 2 * slots.size()));
    const size_t mask = grown.size() - 1;
    for (const Entry& e : entries) {
      // The new entry gets its slot below; adding it here too would leave it with two.
      if (&e == &entry) continue;
      size_t k = e.hash & mask;
      while (grown[k].entry) k = (k + 1) & mask;
      grown[k] = {e.hash, &e};
    }
    slots = std::move(grown);
  }
  const size_t mask = slots.size() - 1;
  size_t k = entry.hash & mask;
  while (slots[k].entry) k = (k + 1) & mask;
  slots[k] = {entry.hash, &entry};
}

void WordMatchCache::Shard::DropOldest() {
  const Entry& oldest = entries.front();
  const size_t mask = slots.size() - 1;
  size_t hole = oldest.hash & mask;
  while (slots[hole].entry != &oldest) hole = (hole + 1) & mask;
  // The slots after the hole that their probe reaches only through it move
  // back into it, so that every probe still ends at its entry.
  for (size_t k = (hole + 1) & mask; slots[k].entry; k = (k + 1) & mask) {
    const size_t home = slots[k].hash & mask;
    // With the hole at 3 and k at 5, home 2 moves and home 4 stays. Wrapped, with the hole at 62
    // and k at 1 of 64 slots, home 60 moves while 63 and 0 stay.
    const bool passesHole = hole <= k ? (home <= hole || home > k) : (home <= hole && home > k);
    if (passesHole) {
      slots[hole] = slots[k];
      hole = k;
    }
  }
  slots[hole] = {};
  // Must precede pop_front, which destroys the entry that `oldest` refers to.
  bytes -= BytesOf(oldest);
  entries.pop_front();
}

bool WordMatchCache::Find(std::u16string_view word, const WordMatchSettings& settings,
                          uint16_t wordIndex, std::vector<WordMatch>& out) const {
  const KeyView key(word, settings, kMatches);
  const Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const Entry* entry = shard.Find(key);
  if (!entry) return false;
  // Copied under the lock, as another thread's insertion may drop the entry once it is released.
  Append(*entry, wordIndex, out);
  return true;
}

void WordMatchCache::FindAll(std::span<Lookup> lookups, std::vector<WordMatch>& out) const {
  for (Lookup& l : lookups) {
    const KeyView key(l.word, l.settings, kMatches);
    l.hash = key.hash;
    const Shard& shard = ShardOf(key);
    __builtin_prefetch(&shard.mutex, 1);
    __builtin_prefetch(&shard.slots);
  }
  // The lock is released between steps, so entries may come and go meanwhile. The fetches are
  // therefore mere hints, and the last loop searches afresh.
  const auto step = [&](auto&& fetch) {
    for (const Lookup& l : lookups) {
      const KeyView key(l.word, l.settings, kMatches, l.hash);
      const Shard& shard = ShardOf(key);
      std::lock_guard<std::mutex> lock(shard.mutex);
      fetch(shard, key);
    }
  };
  step([](const Shard& shard, const KeyView& key) { shard.FetchSlot(key); });
  step([](const Shard& shard, const KeyView& key) { shard.FetchEntry(key); });
  step([](const Shard& shard, const KeyView& key) { shard.FetchEntryData(key); });
  for (Lookup& l : lookups) {
    const KeyView key(l.word, l.settings, kMatches, l.hash);
    const Shard& shard = ShardOf(key);
    // Positions stay valid when `out` reallocates. If `out` holds 10 matches, a hit with 3 gets 10
    // to 13, and a miss after it gets 13 to 13.
    l.begin = static_cast<uint32_t>(out.size());
    std::lock_guard<std::mutex> lock(shard.mutex);
    const Entry* entry = shard.Find(key);
    l.found = entry != nullptr;
    if (entry) Append(*entry, l.wordIndex, out);
    l.end = static_cast<uint32_t>(out.size());
  }
}

std::optional<uint32_t> WordMatchCache::FindFrequency(std::u16string_view word,
                                                      const WordMatchSettings& settings) const {
  const KeyView key(word, settings, kFrequency);
  const Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const Entry* entry = shard.Find(key);
  if (!entry) return std::nullopt;
  return entry->frequency;
}

void WordMatchCache::Insert(std::u16string_view word, const WordMatchSettings& settings,
                            std::span<const WordMatch> matches) {
  Store(KeyView(word, settings, kMatches), matches, 0);
}

void WordMatchCache::InsertFrequency(std::u16string_view word, const WordMatchSettings& settings,
                                     uint32_t frequency) {
  Store(KeyView(word, settings, kFrequency), {}, frequency);
}

void WordMatchCache::Store(const KeyView& key, std::span<const WordMatch> matches,
                           uint32_t frequency) {
  // Built before locking, so that copying the word and matches does not hold up other threads.
  Entry entry{std::u16string(key.word), key.settings, key.kind, key.hash,
              std::vector<WordMatch>(matches.begin(), matches.end()), frequency};
  const size_t bytes = BytesOf(entry);
  // Also guarantees that the dropping loop below ends: an empty shard has room for any entry that
  // passes.
  if (bytes > kShardBudget) return;
  Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.mutex);
  // Another thread may have stored the key since the caller's miss. Checking before the dropping
  // loop means a duplicate evicts nothing.
  if (shard.Find(key)) return;
  while (shard.bytes + bytes > kShardBudget) shard.DropOldest();
  shard.entries.push_back(std::move(entry));
  try {
    shard.AddSlot(shard.entries.back());
  } catch (...) {
    // Growing the slots can throw, before the old table is touched. An entry left without a slot
    // would make DropOldest probe for it forever.
    shard.entries.pop_back();
    throw;
  }
  shard.bytes += bytes;
}

size_t WordMatchCache::Bytes() const {
  size_t total = 0;
  for (const Shard& shard : m_shards) {
    // Shards are locked one after another, so under concurrent insertions the total need not match
    // any single moment.
    std::lock_guard<std::mutex> lock(shard.mutex);
    total += shard.bytes;
  }
  return total;
}

}  // namespace Sorv2
}  // namespace Pelk
