#include "module/word_match_cache.h"

#include <functional>
#include <utility>

namespace Pelk {
namespace Sorv2 {

namespace {

// What an entry costs beyond its matches and word: the map node, the key's
// place in the eviction order and the vector headers.
constexpr size_t kEntryOverhead = 128;

}  // namespace

WordMatchCache::KeyView::KeyView(std::u16string_view w, const WordMatchSettings& s, Kind k)
    : word(w), settings(s), kind(k) {
  size_t h = std::hash<std::u16string_view>()(w);
  const uint64_t packed = uint64_t{k} | uint64_t{s.stringType} << 8 |
                          uint64_t{s.searchType} << 16 | uint64_t{s.shortWords} << 24 |
                          uint64_t{s.stringThreshold} << 32 | uint64_t{s.maxAceResults} << 40;
  h ^= std::hash<uint64_t>()(packed) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<uint32_t>()(s.aceThresholdBits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  hash = h;
}

size_t WordMatchCache::BytesOf(const Key& key, const Entry& entry) {
  return kEntryOverhead + 2 * key.word.size() * sizeof(char16_t) +
         entry.matches.size() * sizeof(WordMatch);
}

bool WordMatchCache::Find(std::u16string_view word, const WordMatchSettings& settings,
                          uint16_t wordIndex, std::vector<WordMatch>& out) const {
  const KeyView key(word, settings, kMatches);
  const Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto it = shard.entries.find(key);
  if (it == shard.entries.end()) return false;
  for (WordMatch m : it->second.matches) {
    m.word = wordIndex;
    out.push_back(m);
  }
  return true;
}

std::optional<uint32_t> WordMatchCache::FindFrequency(std::u16string_view word,
                                                      const WordMatchSettings& settings) const {
  const KeyView key(word, settings, kFrequency);
  const Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto it = shard.entries.find(key);
  if (it == shard.entries.end()) return std::nullopt;
  return it->second.frequency;
}

void WordMatchCache::Insert(std::u16string_view word, const WordMatchSettings& settings,
                            std::span<const WordMatch> matches) {
  Store(Key{std::u16string(word), settings, kMatches},
        Entry{std::vector<WordMatch>(matches.begin(), matches.end()), 0});
}

void WordMatchCache::InsertFrequency(std::u16string_view word, const WordMatchSettings& settings,
                                     uint32_t frequency) {
  Store(Key{std::u16string(word), settings, kFrequency}, Entry{{}, frequency});
}

void WordMatchCache::Store(Key key, Entry entry) {
  const size_t bytes = BytesOf(key, entry);
  if (bytes > kShardBudget) return;
  Shard& shard = ShardOf(KeyView(key.word, key.settings, key.kind));
  std::lock_guard<std::mutex> lock(shard.mutex);
  if (shard.entries.count(key) != 0) return;
  while (shard.bytes + bytes > kShardBudget) {
    const auto oldest = shard.entries.find(shard.order.front());
    shard.bytes -= BytesOf(oldest->first, oldest->second);
    shard.entries.erase(oldest);
    shard.order.pop_front();
  }
  shard.order.push_back(key);
  shard.entries.emplace(std::move(key), std::move(entry));
  shard.bytes += bytes;
}

size_t WordMatchCache::Bytes() const {
  size_t total = 0;
  for (const Shard& shard : m_shards) {
    std::lock_guard<std::mutex> lock(shard.mutex);
    total += shard.bytes;
  }
  return total;
}

}  // namespace Sorv2
}  // namespace Pelk
