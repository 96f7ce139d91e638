// ShortWordMatcher: the stored short strings within one or two edits of a
// short query word.
//
// The approximate index compares pair codes, so it cannot see a short word
// with one error: one swap of neighbouring letters (smtih) destroys most of
// the pairs of a five-letter word, and strings under four characters are
// not indexed at all. This matcher answers exactly those words. An edit is
// an insertion, a deletion, a substitution, or a swap of two neighbouring
// characters (optimal string alignment distance). A query word of L
// characters, 3 <= L <= kMaxWordLen, finds every added string within
// EditsAllowed(L) edits; shorter words find only themselves, which the
// caller's exact lookup already does.
//
// Structure: a deletion neighbourhood. Two strings are within k edits only
// if deleting at most k characters from each gives a common string, so
// every added string is entered under the hashes of all strings made from
// it by up to StoredDeletions(length) deletions, and a query looks up the
// hashes of its own deletions; the few strings found are confirmed by their
// edit distance. The table is one sorted array of (hash, string) pairs with
// a directory by the leading hash bits: 8 bytes per entry, built once.
//
// Thread safety: Add and Finish build the matcher on one thread; after
// Finish it is immutable and any number of threads may Search at once.
#ifndef PELK_SORV2_MATCHING_SHORT_WORD_MATCHER_H_
#define PELK_SORV2_MATCHING_SHORT_WORD_MATCHER_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API ShortWordMatcher {
 public:
  // Longest query word the matcher answers.
  static constexpr uint32_t kMaxWordLen = 8;
  // Longest added string a query word can reach.
  static constexpr uint32_t kMaxStoredLen = kMaxWordLen + 2;

  struct Match {
    uint32_t id;     // as given to Add
    uint8_t length;  // of the stored string
    uint8_t edits;   // 1 or 2
  };

  // Edits a query word of `length` characters may differ by: 0 below three
  // characters, 1 for three, 2 for four to kMaxWordLen, 0 beyond. Two edits
  // in four letters are many, but person names typed in a hurry have them
  // (hubm for hugby, robr for robert), and the record's other words decide.
  static uint32_t EditsAllowed(size_t length);

  // The similarity of two strings `edits` apart on the scale of the
  // Levenshtein similarity, a swap counting as one edit.
  static double Similarity(uint32_t edits, size_t la, size_t lb);

  // Adds `text` under `id`. Empty strings and strings longer than
  // kMaxStoredLen are not kept (no query word can reach them).
  // REQUIRES: Finish has not been called.
  void Add(std::u16string_view text, uint32_t id);

  // Makes the added strings searchable.
  void Finish();

  // Replaces `out` by the added strings other than `word` itself that lie
  // within EditsAllowed(word.size()) edits of `word`, ordered by id.
  // REQUIRES: Finish was called.
  void Search(std::u16string_view word, std::vector<Match>& out) const;

  // Number of strings kept and bytes held.
  size_t size() const { return m_ids.size(); }
  size_t MemoryBytes() const;

 private:
  std::u16string_view Stored(uint32_t local) const {
    return std::u16string_view(m_chars.data() + m_starts[local], m_starts[local + 1] - m_starts[local]);
  }

  // Kept strings, one after the other, and the caller's id of each.
  std::vector<char16_t> m_chars;
  std::vector<uint32_t> m_starts{0};
  std::vector<uint32_t> m_ids;
  // (hash << 32 | kept string) per deletion variant, sorted; m_directory[b]
  // is the first entry whose hash starts with the bits b.
  std::vector<uint64_t> m_entries;
  std::vector<uint32_t> m_directory;
  uint32_t m_directoryBits = 0;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_SHORT_WORD_MATCHER_H_
