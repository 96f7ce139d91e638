// An analysed string: the expanded string B s0 s1 ... s(n-1) E (begin and
// end symbol of the owner's parameters around the characters) and the
// positions of each of its symbols, so that the string-overlap similarity
// finds every place of a candidate symbol with one lookup.
//
// Invariants: m_expLen is 0 (empty) or n + 2 for a string of 1 to 125
// characters, so every position fits a byte and m_expStr[m_expLen] is the
// zero character; the hash holds exactly the positions 0 .. m_expLen - 1.
//
// Thread safety: used by one thread at a time.
#ifndef PELK_SORV2_MATCHING_BUCKET_HASH_H_
#define PELK_SORV2_MATCHING_BUCKET_HASH_H_

#include <cstdint>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/matching/small_hash.h"

namespace Pelk::Sorv2 {

class StrOvrlp;

class PELK_SORV_API BucketHash {
 public:
  // Longest string Counters accepts: its expanded form of 127 symbols keeps
  // every position, and two bytes per match of GetSubstringPos, in range.
  static constexpr uint32_t kMaxStrLen = 125;

  BucketHash();

  // Builds the expanded string of str[0 .. length) with the owner's begin
  // and end symbols, and hashes the position of each of its symbols.
  // Returns how many of the characters equal the owner's don't-care
  // symbol. A length of 0 or a string that begins with the zero character
  // returns 0 and changes nothing.
  // REQUIRES: empty (constructed or Reset); str holds length units.
  // Throws SorvException 504 for a length above kMaxStrLen.
  uint8_t Counters(uint32_t length, const char16_t* str, const StrOvrlp* owner);

  // Start positions where the n units of ngram occur in the expanded
  // string, a unit of it equal to `wild` matching anything; written to the
  // positions buffer, their number returned. n = 0 finds nothing.
  // REQUIRES: ngram holds n units.
  uint8_t GetNgramPos(const char16_t* ngram, uint8_t n, char16_t wild);

  // For each position p of text[0], the longest run k < maxLen with
  // m_expStr[p + i] equal to text[i] or to `wild` for 0 < i < k, kept when
  // k >= minLen: writes the pairs (p, k) to the positions buffer and
  // returns the number of bytes written.
  // REQUIRES: text holds maxLen units, maxLen >= 1.
  uint8_t GetSubstringPos(const char16_t* text, uint8_t maxLen, uint8_t minLen, char16_t wild);

  const std::vector<uint8_t>* GetSymbolPos(char16_t symbol) const {
    return m_hash.GetSymbolPositions(symbol);
  }
  uint8_t GetSymbolFreq(char16_t symbol) const {
    return static_cast<uint8_t>(m_hash.GetSymbolFreq(symbol));
  }
  uint8_t* GetXPositions() { return m_xPositions; }
  char16_t* GetExpStrPointer() { return m_expStr; }
  uint32_t GetExpStrLen() const { return m_expLen; }

  // A malloc'ed block of exactly GetExpStrLen() units, no terminator; the
  // caller releases it with free. Throws SorvException 5 when the block
  // cannot be had.
  char16_t* GetExpStrCopy() const;

  // Back to empty; the positions buffer keeps its contents.
  void Reset();

 private:
  uint32_t m_expLen;
  SmallHash m_hash;
  char16_t m_expStr[256];
  uint8_t m_xPositions[256];
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_BUCKET_HASH_H_
