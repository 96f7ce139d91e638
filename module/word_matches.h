// WordMatch: a stored string that matches a query word.
//
// Candidate retrieval first finds, word by word, the stored strings that
// match (exactly, as a numeric variant, as a typo or approximately) and
// only then walks their occurrence lists into candidates. What a word's
// matches add up to (their occurrences, their best score) is known before
// any occurrence is read, so a search may walk the lists of frequent words
// differently from those of rare ones.
#ifndef PELK_SORV2_MODULE_WORD_MATCHES_H_
#define PELK_SORV2_MODULE_WORD_MATCHES_H_

#include <cstdint>

namespace Pelk {
namespace Sorv2 {

struct WordMatch {
  uint32_t textID;  // the stored string
  uint16_t score;   // fixed point, of every occurrence's candidate
  uint16_t word;    // query word index
  uint8_t length;   // of the matched string, as its candidates carry it
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_WORD_MATCHES_H_
