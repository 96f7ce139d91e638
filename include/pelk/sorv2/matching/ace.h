// ACE: the approximate index of one module.
//
// Every distinct word string of the module is inserted once under its text
// ID; a query word later yields the text IDs whose strings look like it,
// each with a score in percent. ACE turns strings into code sequences
// (EncodePelkChars), picks the range of stored lengths a query looks at and
// keeps the index's state and stream section; storing and searching is the
// work of the engine ACEProc<uint64_t>.
//
// The coding: each character contributes two codes, the previous character
// modulo 63 (60 stands for the start) and the step from it to this one
// (64 + (prev - cur) mod 31 going down, 96 + (cur - prev) mod 31 otherwise),
// so three consecutive codes describe a pair of neighbouring characters.
// The string's terminating zero is coded as the last character and 62, 95
// close every sequence. Only the first 64 characters and the 65th count.
// No table, no case or accent folding: characters that differ by a multiple
// of 63 share their class code.
//
// Ownership: ACE holds one reference to its engine and keeps a pointer to
// the module's build parameters, which outlive it.
//
// Thread safety: Insert, Fixate, StartQuery and Save need exclusive access
// (the module is built in one thread). Search and EncodePelkChars are const
// and may run in any number of threads at once on a fixated index.
#ifndef PELK_SORV2_MATCHING_ACE_H_
#define PELK_SORV2_MATCHING_ACE_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "pelk/export.h"
#include "pelk/ref.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/res_item.h"
#include "pelk/sorv2/matching/ace_proc.h"

namespace Pelk::Sorv2 {

class PELK_SORV_API ACE {
 public:
  // Number of code columns of the engine: codes are 0 ... 126.
  static constexpr uint32_t kCodeColumns = 128;
  // Characters of a string that the coding reads (plus one after them).
  static constexpr uint32_t kMaxCodedLen = 64;

  // An empty index. Raises SorvException 507 unless params.GetACEVert().
  explicit ACE(Taker2Parameters& params);
  // The index saved by Save. Raises SorvException 503 for a newer version,
  // 502 for a failed or short read, 507 for an inconsistent section, and
  // FileIOException 2004 when the version itself cannot be read.
  ACE(Taker2Parameters& params, std::istream* is);
  ~ACE();

  ACE(const ACE&) = delete;
  ACE& operator=(const ACE&) = delete;

  // Replaces *codes by the code sequence of s[0 ... length) and returns its
  // size, 2 * (min(length, 64) + 1) + 2.
  // REQUIRES: s holds min(length, 64) + 1 readable characters (a string of
  // at most 64 characters is followed by its terminating zero).
  uint32_t EncodePelkChars(const char16_t* s, uint32_t length,
                           std::vector<uint16_t>* codes) const;

  // Stores s under `id` (the text ID) and returns the engine's row total,
  // or 0 when the index is full. Strings shorter than 4 or longer than 63
  // characters are not stored. REQUIRES: as EncodePelkChars.
  uint32_t Insert(uint8_t length, const char16_t* s, uint32_t id);

  // Makes the index compact and read-only; a second call does nothing.
  void Fixate();
  bool IsFixated() const { return m_fixated; }

  // Builds the engine's per-code row counts when they are missing.
  void StartQuery();

  // Replaces `results` by the stored strings that look like s, best first,
  // trimmed to qp.GetMaxACEResults() plus ties, and returns their number.
  // A query of 3 characters or fewer finds nothing.
  // REQUIRES: as EncodePelkChars.
  uint32_t Search(uint8_t length, const char16_t* s, std::vector<ResItem>& results,
                  const QueryParameters& qp) const;

  // The candidate search of Search, laid out for scanning in parts on
  // several threads (ACEProc::BlockScan); what the parts find, sorted by
  // GetProc().GetListSize(qp, results), is what Search gives.
  // REQUIRES: as EncodePelkChars.
  ACEProc<uint64_t>::BlockScan PlanSearch(uint8_t length, const char16_t* s,
                                          const QueryParameters& qp) const;

  // Rows the index accepted.
  uint32_t GetSize() const { return m_rows; }
  uint32_t GetRowsCount() const { return m_rows; }
  // The row limit once the index takes no more rows, else 0.
  uint32_t IsACEFull() const { return m_full; }

  // The engine, for diagnostics and measurements.
  const ACEProc<uint64_t>& GetProc() const { return *m_proc; }
  // Whether every stored id is below `limit` (see ACEProc::IdsBelow).
  bool IdsBelow(uint32_t limit) const { return m_proc->IdsBelow(limit); }

  // Writes the index's section. Raises SorvException 501 (FileIOException
  // 2001 for the version) when a write fails.
  void Save(std::ostream* os);

 private:
  // The stored lengths a query of `length` characters looks at: from
  // length - below to length + above.
  void GetSearchRange(uint32_t length, uint8_t& below, uint8_t& above) const;
  // The codes of the query `s` and its range of stored lengths, as Search
  // and PlanSearch hand them to the engine.
  struct QueryShape {
    std::vector<uint16_t> codes;
    uint8_t below = 0;
    uint8_t above = 0;
  };
  QueryShape ShapeOf(uint8_t length, const char16_t* s) const;
  void Load(std::istream* is);

  bool m_fixated;
  uint32_t m_full;
  uint32_t m_rows;
  Ref<ACEProc<uint64_t>> m_proc;  // one reference
  Taker2Parameters* m_params;     // not owned
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_ACE_H_
