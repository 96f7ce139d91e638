/*
 * Finds stored strings within one or two edits of a short query word by comparing hashes of their
 * deletion variants. Add enters a string under the hash of each variant, Finish sorts these
 * entries and builds a directory over their top hash bits, and Search looks up the variants of the
 * query there. A shared hash only nominates a candidate; SwapEditDistance decides. Finish must run
 * after the last Add and before Search, which relies on the sorted order and the directory.
 */
#include "pelk/sorv2/matching/short_word_matcher.h"

#include <algorithm>
#include <array>

#include "matching/edit_distance.h"

namespace Pelk::Sorv2 {

namespace {

constexpr uint32_t kMinEditedWordLen = 3;

// Deletions each added string of `length` characters is entered under:
// enough for every query word whose edits can reach that length.
uint32_t StoredDeletions(size_t length) {
  // A stored string of one character gets 0: query length 3 allows one edit but is two away, and
  // longer queries are at least three away with only two edits.
  uint32_t deletions = 0;
  for (size_t l = kMinEditedWordLen; l <= ShortWordMatcher::kMaxWordLen; ++l) {
    const uint32_t k = ShortWordMatcher::EditsAllowed(l);
    const size_t gap = l > length ? l - length : length - l;
    if (gap <= k) deletions = std::max(deletions, k);
  }
  return deletions;
}

// Collisions cost time but give no false match, since Search measures the distance of each
// candidate. The final mixing matters because the directory picks its slot by the top bits.
uint32_t HashOf(const char16_t* s, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ s[i]) * 0x100000001B3ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h >> 32);
}

// Appends the hashes of `text` and of every string made from it by up to
// `deletions` deletions; positions are deleted in increasing order, so each
// set of positions is visited once.
void AppendDeletionHashes(std::u16string_view text, uint32_t deletions, std::vector<uint32_t>& out) {
  std::array<char16_t, ShortWordMatcher::kMaxStoredLen> buf;
  const size_t n = text.size();
  out.push_back(HashOf(text.data(), n));
  if (deletions == 0 || n == 0) return;
  for (size_t i = 0; i < n; ++i) {
    size_t len = 0;
    for (size_t p = 0; p < n; ++p)
      if (p != i) buf[len++] = text[p];
    out.push_back(HashOf(buf.data(), len));
    if (deletions < 2) continue;
    // Five characters with two deletions give 1 + 5 + 10 = 16 hashes. Repeated letters produce
    // equal variants, which the callers remove after sorting.
    for (size_t j = i + 1; j < n; ++j) {
      len = 0;
      for (size_t p = 0; p < n; ++p)
        if (p != i && p != j) buf[len++] = text[p];
      out.push_back(HashOf(buf.data(), len));
    }
  }
}

// Optimal string alignment distance of two strings of at most
// kMaxStoredLen characters, or limit + 1 when it exceeds `limit`.
uint32_t SwapEditDistance(std::u16string_view a, std::u16string_view b, uint32_t limit) {
  const size_t la = a.size(), lb = b.size();
  // Each edit changes the length by at most one, so the length difference is a lower bound of the
  // distance.
  if ((la > lb ? la - lb : lb - la) > limit) return limit + 1;
  constexpr size_t kCols = ShortWordMatcher::kMaxStoredLen + 1;
  std::array<std::array<uint8_t, kCols>, kCols> d;
  for (size_t j = 0; j <= lb; ++j) d[0][j] = static_cast<uint8_t>(j);
  for (size_t i = 1; i <= la; ++i) {
    d[i][0] = static_cast<uint8_t>(i);
    uint8_t rowMin = d[i][0];
    for (size_t j = 1; j <= lb; ++j) {
      const uint8_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      uint8_t v = std::min({static_cast<uint8_t>(d[i - 1][j] + 1), static_cast<uint8_t>(d[i][j - 1] + 1),
                            static_cast<uint8_t>(d[i - 1][j - 1] + cost)});
      // Two swapped neighbours count as one edit, so "abcd" and "acbd" are 1 apart instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        v = std::min(v, static_cast<uint8_t>(d[i - 2][j - 2] + 1));
      d[i][j] = v;
      rowMin = std::min(rowMin, v);
    }
    // Neighbouring cells of a column differ by at most one, so the previous row is above `limit`
    // as well. A swap reaching back to it therefore cannot bring a later cell within the limit.
    if (rowMin > limit + 1) return limit + 1;
  }
  return std::min<uint32_t>(d[la][lb], limit + 1);
}

}  // namespace

uint32_t ShortWordMatcher::EditsAllowed(size_t length) {
  if (length < kMinEditedWordLen || length > kMaxWordLen) return 0;
  return length == kMinEditedWordLen ? 1 : 2;
}

double ShortWordMatcher::Similarity(uint32_t edits, size_t la, size_t lb) {
  return SimilarityOfDistance(edits, static_cast<uint32_t>(std::max(la, lb)));
}

void ShortWordMatcher::Add(std::u16string_view text, uint32_t id) {
  // Such strings are skipped silently; the upper bound is what the fixed buffers of the helpers
  // can hold.
  if (text.empty() || text.size() > kMaxStoredLen) return;
  const uint32_t local = static_cast<uint32_t>(m_ids.size());
  m_ids.push_back(id);
  m_chars.insert(m_chars.end(), text.begin(), text.end());
  m_starts.push_back(static_cast<uint32_t>(m_chars.size()));
  std::vector<uint32_t> hashes;
  AppendDeletionHashes(text, StoredDeletions(text.size()), hashes);
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  // With the hash in the high half, sorting groups equal hashes, and the low half leads back to
  // the string.
  for (uint32_t h : hashes) m_entries.push_back(static_cast<uint64_t>(h) << 32 | local);
}

void ShortWordMatcher::Finish() {
  std::sort(m_entries.begin(), m_entries.end());
  m_entries.shrink_to_fit();
  m_chars.shrink_to_fit();
  m_starts.shrink_to_fit();
  m_ids.shrink_to_fit();
  // About four entries per directory slot.
  m_directoryBits = 1;
  while (m_directoryBits < 24 && (size_t{4} << m_directoryBits) < m_entries.size()) ++m_directoryBits;
  // 1000 entries give 8 bits, as 4 << 7 is too few and 4 << 8 is enough, hence 256 slots. The
  // extra element lets Search read the end of the last slot as b + 1.
  m_directory.assign((size_t{1} << m_directoryBits) + 1, 0);
  size_t e = 0;
  for (size_t b = 0; b < (size_t{1} << m_directoryBits); ++b) {
    m_directory[b] = static_cast<uint32_t>(e);
    while (e < m_entries.size() && (m_entries[e] >> (64 - m_directoryBits)) == b) ++e;
  }
  m_directory.back() = static_cast<uint32_t>(m_entries.size());
}

void ShortWordMatcher::Search(std::u16string_view word, std::vector<Match>& out) const {
  out.clear();
  const uint32_t edits = EditsAllowed(word.size());
  if (edits == 0 || m_entries.empty()) return;
  std::vector<uint32_t> hashes;
  AppendDeletionHashes(word, edits, hashes);
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());

  std::vector<uint32_t> found;
  for (uint32_t h : hashes) {
    const uint32_t b = h >> (32 - m_directoryBits);
    for (uint32_t e = m_directory[b]; e < m_directory[b + 1]; ++e) {
      const uint32_t entryHash = static_cast<uint32_t>(m_entries[e] >> 32);
      // Entries of a slot are in ascending hash order, so none after this one can match.
      if (entryHash > h) break;
      if (entryHash == h) found.push_back(static_cast<uint32_t>(m_entries[e]));
    }
  }
  // A string is often reached through several variants; without this step it would be reported
  // more than once.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (uint32_t local : found) {
    const std::u16string_view stored = Stored(local);
    const uint32_t d = SwapEditDistance(word, stored, edits);
    // Equal strings are left out, so the caller gets only words that differ. Two deletions on
    // either side can also join strings more than two edits apart, which are dropped here.
    if (d == 0 || d > edits) continue;
    out.push_back(Match{m_ids[local], static_cast<uint8_t>(stored.size()), static_cast<uint8_t>(d)});
  }
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.id < b.id; });
}

size_t ShortWordMatcher::MemoryBytes() const {
  return m_chars.capacity() * sizeof(char16_t) + m_starts.capacity() * sizeof(uint32_t) +
         m_ids.capacity() * sizeof(uint32_t) + m_entries.capacity() * sizeof(uint64_t) +
         m_directory.capacity() * sizeof(uint32_t);
}

}  // namespace Pelk::Sorv2
