/*
 * Finds where a text or an n-gram matches a stored string framed by a begin and an end character.
 * Counters builds that string and indexes the positions of its characters; the two lookups start
 * at the positions of the first character, compare onwards and leave their matches in
 * m_xPositions, which the next lookup overwrites. Counters adds to the index without clearing it,
 * so Reset must come between two strings.
 */
#include "pelk/sorv2/matching/bucket_hash.h"

#include <cstdlib>
#include <cstring>

#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/matching/str_ovrlp.h"

namespace Pelk::Sorv2 {

BucketHash::BucketHash() : m_expLen(0), m_expStr{}, m_xPositions{} {}

uint8_t BucketHash::Counters(uint32_t length, const char16_t* str, const StrOvrlp* owner) {
  if (length == 0 || str[0] == 0) return 0;
  if (length > kMaxStrLen) throw SorvException(SorvException::BeyondLimits);
  const char16_t dontCare = owner->GetDontCare();
  uint8_t wildCount = 0;
  m_expLen = length + 2;
  m_expStr[0] = owner->GetBeginChar();
  for (uint32_t i = 0; i < length; ++i) {
    m_expStr[i + 1] = str[i];
    wildCount += str[i] == dontCare;
  }
  m_expStr[length + 1] = owner->GetEndChar();
  m_expStr[length + 2] = 0;
  for (uint32_t k = 0; k < m_expLen; ++k) m_hash.Insert(m_expStr[k], static_cast<uint8_t>(k));
  return wildCount;
}

uint8_t BucketHash::GetSubstringPos(const char16_t* text, uint8_t maxLen, uint8_t minLen,
                                    char16_t wild) {
  const std::vector<uint8_t>* positions = m_hash.GetSymbolPositions(text[0]);
  if (positions == nullptr) return 0;
  uint32_t count = 0;
  for (const uint8_t p : *positions) {
    uint32_t k = 1;
    // A wildcard in the stored string matches any character here, but not at the first place,
    // which is looked up by its exact value.
    while (k < maxLen && p + k < m_expLen &&
           (m_expStr[p + k] == text[k] || m_expStr[p + k] == wild)) {
      ++k;
    }
    if (k >= minLen) {
      m_xPositions[count] = p;
      m_xPositions[count + 1] = static_cast<uint8_t>(k);
      count += 2;
    }
  }
  // Each match takes two entries, position and length, so three matches return 6.
  return static_cast<uint8_t>(count);
}

uint8_t BucketHash::GetNgramPos(const char16_t* ngram, uint8_t n, char16_t wild) {
  if (n == 0) return 0;
  const std::vector<uint8_t>* positions = m_hash.GetSymbolPositions(ngram[0]);
  if (positions == nullptr) return 0;
  uint32_t count = 0;
  for (const uint8_t p : *positions) {
    uint32_t k = 1;
    while (k < n && p + k < m_expLen && (m_expStr[p + k] == ngram[k] || m_expStr[p + k] == wild)) {
      ++k;
    }
    if (k == n) m_xPositions[count++] = p;
  }
  return static_cast<uint8_t>(count);
}

char16_t* BucketHash::GetExpStrCopy() const {
  // The copy comes from malloc, so its owner must release it with free. It has no terminating
  // zero, as m_expLen does not count that.
  auto* copy = static_cast<char16_t*>(std::malloc(m_expLen * sizeof(char16_t)));
  if (copy == nullptr && m_expLen != 0) RaiseOutOfMemory();
  if (m_expLen != 0) std::memcpy(copy, m_expStr, m_expLen * sizeof(char16_t));
  return copy;
}

void BucketHash::Reset() {
  m_expLen = 0;
  m_hash.Clear();
  std::memset(m_expStr, 0, sizeof m_expStr);
}

}  // namespace Pelk::Sorv2
