// ResItem: one candidate of the approximate engine, the plain value the
// matching layer hands to the module search. It lives below both so that
// the engine does not depend on the query layer's result records
// (pelk/sorv2/query/result_records.h includes this header, so hosts that
// name ResItem through it compile unchanged).
#ifndef PELK_SORV2_FOUNDATIONS_RES_ITEM_H_
#define PELK_SORV2_FOUNDATIONS_RES_ITEM_H_

#include <cstdint>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// One candidate of the approximate engine: a text ID and a byte score
// (percent, 0..100, from the approximate index).
class PELK_SORV_API ResItem {
 public:
  ResItem() : m_recoffs(0), m_score(0) {}
  ResItem(uint32_t recoffs, unsigned char score) : m_recoffs(recoffs), m_score(score) {}

  uint32_t GetRecoffs() const { return m_recoffs; }
  void SetRecoffs(uint32_t recoffs) { m_recoffs = recoffs; }
  void SetScore(unsigned char score) { m_score = score; }
  void Set(uint32_t recoffs, unsigned char score) {
    m_recoffs = recoffs;
    m_score = score;
  }
  // The byte as a float, unscaled (0.0 to 255.0).
  float GetScore() const { return static_cast<float>(m_score); }
  unsigned char GetScoreByte() const { return m_score; }

  // Engine order: the higher score comes first.
  bool operator<(const ResItem& other) const { return m_score > other.m_score; }

 private:
  uint32_t m_recoffs;
  unsigned char m_score;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_RES_ITEM_H_
