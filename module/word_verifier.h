// WordVerifier: the Levenshtein similarity of one query word against many
// stored strings.
//
// Verification compares a query word with up to thousands of candidate
// strings. The bit-parallel edit distance needs a table of the pattern's
// character positions; with the query word as the pattern that table is
// built once per word instead of once per comparison. The edit distance is
// symmetric, so the similarity is exactly Levenshtein::ComputeStrOvrlp's.
//
// Thread safety: an object is used by one thread; it only reads the word.
#ifndef PELK_SORV2_MODULE_WORD_VERIFIER_H_
#define PELK_SORV2_MODULE_WORD_VERIFIER_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace Pelk {
namespace Sorv2 {

class WordVerifier {
 public:
  // REQUIRES: `word` outlives the verifier.
  explicit WordVerifier(std::u16string_view word);

  // Levenshtein::ComputeStrOvrlp(stored, word).
  double Similarity(std::u16string_view stored) const;

 private:
  std::u16string_view m_word;
  // Words of up to 64 units of characters below 256 use the table;
  // others go through the general similarity.
  bool m_table;
  std::array<uint64_t, 256> m_positions{};  // bit i: word[i] is the character
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_WORD_VERIFIER_H_
