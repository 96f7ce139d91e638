/*
 * Turns each string into a row of small codes, two per step between neighbouring characters, and
 * hands the rows to an ACEProc engine that stores and queries them. Insertion and both query paths
 * share one encoder, so a change to the coding makes saved indexes disagree with new queries. Rows
 * are accepted up to the limit in the parameters; Fixate then trims the engine's memory and makes
 * sure that column frequencies exist. Save and Load must keep the same field order.
 */
#include "pelk/sorv2/matching/ace.h"

#include <algorithm>

#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {

namespace {

constexpr uint32_t kSectionVersion = 1;
constexpr uint16_t kStartChar = 60;
constexpr uint16_t kClassModulus = 63;
constexpr uint16_t kStepModulus = 31;
// Down steps give codes 64 to 94 and up steps 96 to 126, so a code tells its direction and 95
// occurs only in the closing pair.
constexpr uint16_t kStepDown = 64;
constexpr uint16_t kStepUp = 96;
constexpr uint16_t kCloseFirst = 62;
constexpr uint16_t kCloseSecond = 95;

}  // namespace

// Keeps only the address of params, which must outlive the index: Insert and Load read it again
// later.
ACE::ACE(Taker2Parameters& params) : m_fixated(false), m_full(0), m_rows(0), m_params(&params) {
  if (!params.GetACEVert()) throw SorvException(SorvException::InconsistentState);
  m_proc.reset(ACEProc<uint64_t>::Create(params, kCodeColumns));
}

ACE::ACE(Taker2Parameters& params, std::istream* is)
    : m_fixated(false), m_full(0), m_rows(0), m_params(&params) {
  Load(is);
}

ACE::~ACE() = default;

uint32_t ACE::EncodePelkChars(const char16_t* s, uint32_t length,
                              std::vector<uint16_t>* codes) const {
  codes->clear();
  // The extra step pairs the last character with the unit after it, so s[length] must be readable
  // when length is within the cap. Units 97, 98 and a terminating 0 give 60, 102, 34, 97, 35, 69,
  // 62, 95.
  const uint32_t steps = std::min(length, kMaxCodedLen) + 1;
  codes->reserve(2 * steps + 2);
  uint16_t prev = kStartChar;
  for (uint32_t i = 0; i < steps; ++i) {
    const uint16_t c = static_cast<uint16_t>(s[i]);
    codes->push_back(prev % kClassModulus);
    if (prev <= c) {
      codes->push_back(kStepUp + (c - prev) % kStepModulus);
    } else {
      codes->push_back(kStepDown + (prev - c) % kStepModulus);
    }
    prev = c;
  }
  codes->push_back(kCloseFirst);
  codes->push_back(kCloseSecond);
  return static_cast<uint32_t>(codes->size());
}

uint32_t ACE::Insert(uint8_t length, const char16_t* s, uint32_t id) {
  const uint32_t maxRows = m_params->GetMaxACERows();
  if (m_rows >= maxRows) {
    m_full = maxRows;
    return 0;
  }
  std::vector<uint16_t> codes;
  EncodePelkChars(s, length, &codes);
  const uint32_t before = m_proc->GetTotalRows();
  const uint32_t total = m_proc->InsertRow(codes, id, 0);
  // A refused row (too short or too long) says nothing about the index
  // being full; only accepted rows count towards the limit.
  if (total != before) {
    ++m_rows;
    if (m_rows >= maxRows) m_full = maxRows;
  }
  return total;
}

void ACE::Fixate() {
  if (m_fixated) return;
  m_proc->TrimmMemBanks();
  m_fixated = true;
  if (m_proc->GetColsFreq() == nullptr) m_proc->ComputeColsFreq();
}

void ACE::StartQuery() { m_proc->StartQuery(); }

void ACE::GetSearchRange(uint32_t length, uint8_t& below, uint8_t& above) const {
  struct Window {
    uint32_t minLength;
    uint8_t below;
    uint8_t above;
  };
  // The first row whose minLength fits wins, so the rows must stay in descending order: length 12
  // takes {10, 3, 4}. The final 0 row matches every length, so both outputs are always set.
  static constexpr Window kWindows[] = {
      {13, 4, 5}, {10, 3, 4}, {9, 3, 3}, {8, 2, 3}, {6, 2, 2}, {5, 1, 1}, {4, 0, 1}, {0, 0, 0},
  };
  for (const Window& w : kWindows) {
    if (length >= w.minLength) {
      below = w.below;
      above = w.above;
      return;
    }
  }
}

// The window follows the full length, while the codes stop at kMaxCodedLen.
ACE::QueryShape ACE::ShapeOf(uint8_t length, const char16_t* s) const {
  QueryShape shape;
  EncodePelkChars(s, length, &shape.codes);
  GetSearchRange(length, shape.below, shape.above);
  return shape;
}

uint32_t ACE::Search(uint8_t length, const char16_t* s, std::vector<ResItem>& results,
                     const QueryParameters& qp) const {
  const QueryShape shape = ShapeOf(length, s);
  return m_proc->Query(shape.codes, qp, shape.below, shape.above, results);
}

ACEProc<uint64_t>::BlockScan ACE::PlanSearch(uint8_t length, const char16_t* s,
                                             const QueryParameters& qp) const {
  const QueryShape shape = ShapeOf(length, s);
  return m_proc->PlanQuery(shape.codes, qp, shape.below, shape.above);
}

void ACE::Save(std::ostream* os) {
  StreamHelper::WriteULong(os, kSectionVersion);
  // fixated flag, engine present, two reserved bytes
  const uint8_t flags[4] = {static_cast<uint8_t>(m_fixated ? 1 : 0), 1, 0, 0};
  StoreIO::WriteBytes(os, flags, sizeof flags);
  StoreIO::WriteULong(os, m_full);
  StoreIO::WriteULong(os, m_rows);
  m_proc->Save(os);
}

void ACE::Load(std::istream* is) {
  // The version reports the file error, the rest of the section the store's.
  SectionReader::File(is).UnsignedVersion(kSectionVersion);
  SectionReader section = SectionReader::Store(is);
  const bool fixated = section.Flag();
  // The library always writes an engine; an index without one could not
  // answer a query.
  if (!section.Flag()) throw SorvException(SorvException::InconsistentState);
  uint8_t reserved[2];
  section.Bytes(reserved, sizeof reserved);
  const uint32_t full = section.ULong();
  const uint32_t rows = section.ULong();
  // Create runs before any member changes, so if it throws, the previous engine, flag and counters
  // stay together.
  m_proc.reset(ACEProc<uint64_t>::Create(*m_params, is));
  m_fixated = fixated;
  m_full = full;
  m_rows = rows;
}

}  // namespace Pelk::Sorv2
