// The small value records that carry results between the stages of a
// search: engine candidates (ResItem, defined with the foundations so that
// the engine needs no query header), candidate occurrences (FullResItem),
// matched pairs (EdgeItem), scored records (ResItem64) and the occurrences
// a module keeps for later merging (MaestroSearchResult).
//
// Scores held in 16 bits use the fixed-point scale of
// pelk/sorv2/query/fixed_point_score.h.
#ifndef PELK_SORV2_QUERY_RESULT_RECORDS_H_
#define PELK_SORV2_QUERY_RESULT_RECORDS_H_

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/foundations/res_item.h"
#include "pelk/sorv2/foundations/rw_index.h"
#include "pelk/sorv2/query/fixed_point_score.h"

namespace Pelk::Sorv2 {

// One candidate occurrence: a record word that matched one query word.
// 12 bytes, so that candidate arrays of millions stay compact.
//
// Its QryCnt is the 0-based index of the query word in the query, not the
// word's group number that EdgeItem and SorvQuery call QryCnt; the library
// reads it as GetQueryWordIndex().
class PELK_SORV_API FullResItem {
 public:
  FullResItem() : m_RWIndex(0), m_stringFacts(0), m_score(0), m_queryWordIndex(0) {}
  // `strFreq` keeps its lower 24 bits; the score is not clamped (0..1).
  FullResItem(RWIndex_t rw, float score, uint16_t queryWordIndex, unsigned char strLen,
              uint32_t strFreq)
      : m_RWIndex(rw),
        m_stringFacts(static_cast<uint32_t>(strLen) << 24 | (strFreq & 0xFFFFFF)),
        m_score(ScoreToFixedPoint(score)),
        m_queryWordIndex(queryWordIndex) {}

  RWIndex_t GetRWIndex() const { return m_RWIndex; }
  void SetRWIndex(RWIndex_t rw) { m_RWIndex = rw; }
  float GetScore() const { return FixedPointToScore(m_score); }
  uint16_t GetScoreInt() const { return m_score; }
  void SetScoreInt(uint16_t score) { m_score = score; }
  uint16_t GetQueryWordIndex() const { return m_queryWordIndex; }
  void SetQueryWordIndex(uint16_t i) { m_queryWordIndex = i; }
  uint16_t GetQryCnt() const { return m_queryWordIndex; }
  void SetQryCnt(uint16_t i) { m_queryWordIndex = i; }
  unsigned char GetStringLen() const { return static_cast<unsigned char>(m_stringFacts >> 24); }
  uint32_t GetStringFrequency() const { return m_stringFacts & 0xFFFFFF; }

 private:
  RWIndex_t m_RWIndex;
  uint32_t m_stringFacts;     // length (upper 8 bits), frequency (lower 24 bits)
  uint16_t m_score;           // fixed point
  uint16_t m_queryWordIndex;  // of the query word that found it, 0-based
};

static_assert(sizeof(FullResItem) == 12, "candidate arrays rely on 12-byte items");

// Grouping order: RWIndex ascending (a record's occurrences adjacent, in
// word order), then query word index ascending, then score descending.
struct FullResItemByOccurrence {
  bool operator()(const FullResItem& a, const FullResItem& b) const {
    if (a.GetRWIndex() != b.GetRWIndex()) return a.GetRWIndex() < b.GetRWIndex();
    if (a.GetQueryWordIndex() != b.GetQueryWordIndex()) {
      return a.GetQueryWordIndex() < b.GetQueryWordIndex();
    }
    return a.GetScoreInt() > b.GetScoreInt();
  }
};

// Evaluation order: score descending, then RWIndex ascending.
struct FullResItemByScore {
  bool operator()(const FullResItem& a, const FullResItem& b) const {
    if (a.GetScoreInt() != b.GetScoreInt()) return a.GetScoreInt() > b.GetScoreInt();
    return a.GetRWIndex() < b.GetRWIndex();
  }
};

// One matched pair of a query word and a record word (word edge), or the
// aggregate of a field's pairs (field edge).
//
// Its QryCnt is the query word's group number (SorvQuery::GetWordGroup),
// not the word's index in the query; GetWordGroup() reads the same field.
class PELK_SORV_API EdgeItem {
 public:
  EdgeItem() = default;

  uint16_t GetField() const { return m_Field; }
  void SetField(uint16_t v) { m_Field = v; }
  uint16_t GetSubfield() const { return m_Subfield; }
  void SetSubfield(uint16_t v) { m_Subfield = v; }
  uint16_t GetWordGroup() const { return m_wordGroup; }
  void SetWordGroup(uint16_t v) { m_wordGroup = v; }
  uint16_t GetQryCnt() const { return m_wordGroup; }
  void SetQryCnt(uint16_t v) { m_wordGroup = v; }
  unsigned char GetMark() const { return m_Mark; }
  void SetMark(unsigned char v) { m_Mark = v; }
  float GetQryWeight() const { return m_QryWeight; }
  void SetQryWeight(float v) { m_QryWeight = v; }
  float GetTargetWeight() const { return m_TargetWeight; }
  void SetTargetWeight(float v) { m_TargetWeight = v; }
  // On the fixed-point scale; the setter does not clamp.
  float GetEdgeWeight() const { return FixedPointToScore(m_EdgeWeight); }
  void SetEdgeWeight(float v) { m_EdgeWeight = ScoreToFixedPoint(v); }
  uint16_t GetEdgeWeightInt() const { return m_EdgeWeight; }
  void SetEdgeWeightInt(uint16_t v) { m_EdgeWeight = v; }
  uint32_t GetTargetFreq() const { return m_TargetFreq; }
  void SetTargetFreq(uint32_t v) { m_TargetFreq = v; }
  unsigned char GetQryLen() const { return m_QryLen; }
  void SetQryLen(unsigned char v) { m_QryLen = v; }
  unsigned char GetTargetLen() const { return m_TargetLen; }
  void SetTargetLen(unsigned char v) { m_TargetLen = v; }

 private:
  uint16_t m_Field = 0;
  uint16_t m_Subfield = 0;
  uint16_t m_wordGroup = 0;
  unsigned char m_Mark = 0;
  float m_QryWeight = 0.0f;
  float m_TargetWeight = 0.0f;
  uint16_t m_EdgeWeight = 0;  // fixed point
  uint32_t m_TargetFreq = 0;
  unsigned char m_QryLen = 0;
  unsigned char m_TargetLen = 0;
};

// Edge order: Field ascending, then Subfield ascending.
struct EdgeItemByPosition {
  bool operator()(const EdgeItem& a, const EdgeItem& b) const {
    if (a.GetField() != b.GetField()) return a.GetField() < b.GetField();
    return a.GetSubfield() < b.GetSubfield();
  }
};

// One scored record of a results store with the edges that explain it.
//
// Copying hands the edge lists over instead of duplicating them: a copy
// takes the source's lists and leaves the source with empty ones (record ID
// and score stay); assignment copies ID and score and exchanges the lists.
// A results store moves items within its vector (sorting, growing) and
// never copies an edge list. The lists are mutable so that this holds for
// copies from const items too.
class PELK_SORV_API ResItem64 {
 public:
  ResItem64() : m_RecID(0), m_score(0) {}
  // Init(score, recID), whose result goes to *result.
  ResItem64(float score, uint64_t recID, int32_t* result) : m_RecID(0), m_score(0) {
    *result = Init(score, recID);
  }
  ResItem64(const ResItem64& other)
      : m_RecID(other.m_RecID),
        m_wordEdges(std::move(other.m_wordEdges)),
        m_fieldEdges(std::move(other.m_fieldEdges)),
        m_score(other.m_score) {
    other.m_wordEdges.clear();
    other.m_fieldEdges.clear();
  }
  ResItem64(ResItem64&& other) noexcept
      : m_RecID(other.m_RecID),
        m_wordEdges(std::move(other.m_wordEdges)),
        m_fieldEdges(std::move(other.m_fieldEdges)),
        m_score(other.m_score) {
    other.m_wordEdges.clear();
    other.m_fieldEdges.clear();
  }
  ResItem64& operator=(const ResItem64& other) {
    m_RecID = other.m_RecID;
    m_score = other.m_score;
    m_wordEdges.swap(other.m_wordEdges);
    m_fieldEdges.swap(other.m_fieldEdges);
    return *this;
  }
  ResItem64& operator=(ResItem64&& other) noexcept {
    m_RecID = other.m_RecID;
    m_score = other.m_score;
    m_wordEdges.swap(other.m_wordEdges);
    m_fieldEdges.swap(other.m_fieldEdges);
    return *this;
  }

  // Clamps `score` to 0..1, stores it on the fixed-point scale with the
  // record ID; returns 0.
  int32_t Init(float score, uint64_t recID) {
    const float clamped = score > 1.0f ? 1.0f : (score < 0.0f ? 0.0f : score);
    m_score = ScoreToFixedPoint(clamped);
    m_RecID = recID;
    return 0;
  }
  // Stores a raw fixed-point score with the record ID.
  void Init(uint16_t score, uint64_t recID) {
    m_score = score;
    m_RecID = recID;
  }

  uint64_t GetRecID() const { return m_RecID; }
  float GetScore() const { return FixedPointToScore(m_score); }
  uint16_t GetScoreInt() const { return m_score; }

  std::vector<EdgeItem>& GetWordEdges() { return m_wordEdges; }
  const std::vector<EdgeItem>& GetWordEdges() const { return m_wordEdges; }
  std::vector<EdgeItem>& GetFieldEdges() { return m_fieldEdges; }
  const std::vector<EdgeItem>& GetFieldEdges() const { return m_fieldEdges; }

  // Copies record ID and score only, from `other` / into `out`.
  void Set(const ResItem64& other) {
    m_RecID = other.m_RecID;
    m_score = other.m_score;
  }
  void Get(ResItem64& out) const {
    out.m_RecID = m_RecID;
    out.m_score = m_score;
  }

 private:
  uint64_t m_RecID;
  mutable std::vector<EdgeItem> m_wordEdges;
  mutable std::vector<EdgeItem> m_fieldEdges;
  uint16_t m_score;  // fixed point
};

// The candidate occurrences a module keeps for the records it accepted.
class PELK_SORV_API MaestroSearchResult {
 public:
  std::vector<FullResItem>& GetFullRes() { return m_fullRes; }
  const std::vector<FullResItem>& GetFullRes() const { return m_fullRes; }

 private:
  std::vector<FullResItem> m_fullRes;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_QUERY_RESULT_RECORDS_H_
