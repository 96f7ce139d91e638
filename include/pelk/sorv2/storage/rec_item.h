// The per-record and per-word values of the record data store.
//
//   sRIHead      a record header as callers pass it: plain, 24 bytes;
//   RecItem      the same five fields behind accessors, as the store keeps
//                them (and as both stream formats write them, in this order);
//   sRecDSEntry  one word's place in its record: field ID and 1-based
//                position within the run of consecutive words of that field.
#ifndef PELK_SORV2_STORAGE_REC_ITEM_H_
#define PELK_SORV2_STORAGE_REC_ITEM_H_

#include <cstdint>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

struct sRIHead {
  uint64_t RecID = 0;          // the caller's record ID
  float LenFreqNorm = 0.0f;    // frequency-weighted length norm; 0 before fixation
  float LogLenNorm = 0.0f;     // sum of ln(length + 1) over the words; 0 before fixation
  uint32_t RecWordsCount = 0;  // words of the record
  uint32_t StartWordIndex = 0; // module-wide index of the record's first word
};

struct sRecDSEntry {
  uint32_t FieldID = 0;   // field ID of the word
  uint32_t Position = 0;  // 1-based position within its field run
};

class PELK_SORV_API RecItem {
 public:
  RecItem() = default;
  explicit RecItem(const sRIHead& h) { SetsRecItem(h); }
  RecItem(const RecItem&) = default;
  RecItem& operator=(const RecItem&) = default;
  RecItem& operator=(const sRIHead& h) {
    SetsRecItem(h);
    return *this;
  }

  uint64_t GetRecID() const { return m_recID; }
  float GetLenFreqNorm() const { return m_lenFreqNorm; }
  float GetLogLenNorm() const { return m_logLenNorm; }
  uint32_t GetRecWordsCount() const { return m_recWordsCount; }
  uint32_t GetStartWordIndex() const { return m_startWordIndex; }

  void SetRecID(uint64_t v) { m_recID = v; }
  void SetLenFreqNorm(float v) { m_lenFreqNorm = v; }
  void SetLogLenNorm(float v) { m_logLenNorm = v; }
  void SetRecWordsCount(uint32_t v) { m_recWordsCount = v; }
  void SetStartWordIndex(uint32_t v) { m_startWordIndex = v; }

  void GetRecItem(RecItem& out) const { out = *this; }
  void GetsRecItem(sRIHead& out) const {
    out.RecID = m_recID;
    out.LenFreqNorm = m_lenFreqNorm;
    out.LogLenNorm = m_logLenNorm;
    out.RecWordsCount = m_recWordsCount;
    out.StartWordIndex = m_startWordIndex;
  }
  void SetRecItem(const RecItem& in) { *this = in; }
  void SetsRecItem(const sRIHead& in) {
    m_recID = in.RecID;
    m_lenFreqNorm = in.LenFreqNorm;
    m_logLenNorm = in.LogLenNorm;
    m_recWordsCount = in.RecWordsCount;
    m_startWordIndex = in.StartWordIndex;
  }

 private:
  uint64_t m_recID = 0;
  float m_lenFreqNorm = 0.0f;
  float m_logLenNorm = 0.0f;
  uint32_t m_recWordsCount = 0;
  uint32_t m_startWordIndex = 0;
};

static_assert(sizeof(sRIHead) == 24 && sizeof(RecItem) == 24, "a record is 24 bytes");
static_assert(sizeof(sRecDSEntry) == 8, "a word entry is 8 bytes");

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_STORAGE_REC_ITEM_H_
