// ACEProc: the bit-parallel candidate engine of the approximate index.
//
// Stored strings are rows, code values are columns; a row has a 1 in every
// column whose code occurs anywhere in its coded string (ACE::EncodePelkChars).
// Columns are arrays of words, so one word operation tests 64 rows. Rows
// live in banks, one per string length (bank b holds strings of length b,
// 4 <= b <= 63), so a query visits only the lengths near its own.
//
// A query first filters: for each pair of neighbouring query characters
// (three consecutive codes) it ANDs the three columns and counts per row how
// many of the query's pairs the row holds; rows below (L + 1) * f, with
// f = max(MinACEThreshold - 0.3, 0.1), drop out. The survivors are scored by
// reading their present and missing pairs through windows of five, which
// forgives one wrong, missing or extra character, scaled by a factor that
// penalises shorter stored strings. Rows reaching MinACEThreshold come back
// as (id, percent), best first, trimmed to MaxACEResults plus ties.
//
// Ownership: reference counted and shared by pointer. Create hands out one
// reference; the last Release destroys the engine. The count is the
// product family's atomic one (RefCount). The engine keeps a pointer to the build parameters, which the
// caller keeps alive.
//
// Thread safety: Query, QuerySW and GetListSize are const and keep their
// state in objects of their own (and the caller's result vector), so any
// number of threads may query one engine at once while nobody modifies it.
// InsertRow, TrimmMemBanks, ComputeColsFreq, StartQuery, Save and Load need
// exclusive access.
#ifndef PELK_SORV2_MATCHING_ACE_PROC_H_
#define PELK_SORV2_MATCHING_ACE_PROC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/res_item.h"

namespace Pelk::Sorv2 {

template <typename W>
class MemBank;

template <typename W>
class PELK_SORV_API ACEProc {
 public:
  static constexpr uint32_t m_bits = sizeof(W) * 8;
  static constexpr uint32_t m_bytes = sizeof(W);
  static constexpr W m_zero = 0;
  static constexpr W m_one = 1;
  static constexpr W m_allones = ~W{0};

  // A new empty engine with one reference: 64 bank slots, no row limit.
  static ACEProc* Create(Taker2Parameters& params, uint32_t codeColumns);
  // An engine read from `is` (see Load) with one reference; afterwards no
  // row limit, no rows counted as inserted and no per-code counts.
  static ACEProc* Create(Taker2Parameters& params, std::istream* is);

  ACEProc(const ACEProc&) = delete;
  ACEProc& operator=(const ACEProc&) = delete;

  void AddRefCount() { m_refCount.Add(); }
  // Drops one reference and returns the number left; with none left the
  // engine is destroyed and 0 returned.
  uint32_t Release();

  // Stores one coded string under `id` in the bank of its length (or in
  // `bank` when that is not 0) and returns the rows inserted so far. Rows
  // of an odd code count, of fewer than 4 or more than 63 characters, or
  // beyond the row limit are refused silently. A code at or beyond the
  // engine's code columns raises SorvException 506.
  uint32_t InsertRow(const std::vector<uint16_t>& codes, uint32_t id, uint32_t bank);

  // Shrinks every bank to the rows it holds.
  void TrimmMemBanks();
  // (Re)builds the number of rows holding each code.
  void ComputeColsFreq();
  // Builds the per-code counts when they are missing.
  void StartQuery();

  // Replaces `results` by the stored strings that look like the coded
  // query, best first. Raises SorvException 506 for an odd code count, fewer
  // than 4 or more than 132 codes (a 64-character query), or a code at or
  // beyond the engine's code columns. Examines banks L - below ... L + above,
  // where L is the coded query length.
  uint32_t Query(const std::vector<uint16_t>& codes, const QueryParameters& qp, uint8_t below,
                 uint8_t above, std::vector<ResItem>& results) const;
  class BlockScan;
  // Query's candidate search before sorting, laid out for scanning in parts
  // (see BlockScan); raises as Query does.
  BlockScan PlanQuery(const std::vector<uint16_t>& codes, const QueryParameters& qp,
                      uint8_t below, uint8_t above) const;
  // The candidate search behind Query. REQUIRES: codes checked by Query.
  uint32_t QuerySW(const std::vector<uint16_t>& codes, const QueryParameters& qp, uint8_t below,
                   uint8_t above, std::vector<ResItem>& results) const;
  // The candidate search of QuerySW laid out in blocks of rows (bank by
  // bank, 512 rows a block), so that parts of it may run on different
  // threads: Scan over consecutive ranges of [0, Blocks()), one after the
  // other, appends what QuerySW finds before it sorts. Holds a reference
  // to the engine, which must not change meanwhile.
  class BlockScan {
   public:
    // REQUIRES: codes checked by Query.
    BlockScan(const ACEProc& proc, const std::vector<uint16_t>& codes, const QueryParameters& qp,
              uint8_t below, uint8_t above);
    uint32_t Blocks() const { return m_blocks; }
    // Appends the candidates of blocks [first, last) to `results`; any
    // number of threads may scan parts of one BlockScan at once.
    void Scan(uint32_t first, uint32_t last, std::vector<ResItem>& results) const;

   private:
    struct Bank {
      const MemBank<W>* bank;
      double lengthFactor;
      uint32_t firstBlock;
    };
    const ACEProc* m_proc;
    std::vector<uint16_t> m_codes;
    uint32_t m_len = 0;
    uint32_t m_planes = 0;
    uint32_t m_needCount = 0;
    uint8_t m_minScore = 0;
    std::vector<Bank> m_banks;  // those whose rows can reach the threshold
    uint32_t m_blocks = 0;
  };

  // Sorts by score, highest first (equal scores in the order found: by bank,
  // then by row), and keeps the first MaxACEResults entries plus every entry
  // that ties with the first one cut.
  uint32_t GetListSize(const QueryParameters& qp, std::vector<ResItem>& results) const;
  // The lowest score that such a trimmed list keeps, of a list of `total`
  // entries of which perScore[s] score s: 0 when total <= keep.
  static uint32_t LowestKeptScore(const std::array<size_t, 256>& perScore, size_t total,
                                  size_t keep);

  // Writes the engine's section. Raises SorvException 501 when a write
  // fails.
  void Save(std::ostream* os);
  // Replaces the engine's contents by a section read from `is`; on failure
  // (SorvException 502 for a failed or short read, 507 for an inconsistent
  // section) the engine stays as it was.
  void Load(std::istream* is);

  uint32_t GetTotalRows() const { return m_totalRows; }
  uint32_t GetBanksUsed() const { return m_banksUsed; }
  uint32_t GetBankSlots() const { return m_bankSlots; }
  uint32_t GetCodeColumns() const { return m_codeColumns; }
  // Rows and words per column of bank `bank`; 0 when it does not exist.
  uint32_t GetBankRows(uint32_t bank) const;
  uint32_t GetBankWords(uint32_t bank) const;
  // The ids of the rows of bank `bank` that are not deleted, in row order
  // (the order in which a query finds rows of equal score).
  std::vector<uint32_t> GetBankIds(uint32_t bank) const;
  // The per-code row counts (GetCodeColumns() entries), or null before
  // ComputeColsFreq.
  const uint32_t* GetColsFreq() const { return m_colsFreq.get(); }
  // Bytes held by the banks and the engine's tables.
  size_t GetMemoryBytes() const;

  // Whether every stored row's id is below `limit`. A loaded section
  // carries ids that the engine cannot check on its own; its owner compares
  // them with the number of strings they stand for.
  bool IdsBelow(uint32_t limit) const;

 protected:
  ACEProc(Taker2Parameters& params, uint32_t codeColumns);
  ACEProc(Taker2Parameters& params, std::istream* is);
  ~ACEProc();

 private:
  // Raises SorvException 506 for codes Query refuses.
  void CheckQueryCodes(const std::vector<uint16_t>& codes) const;

  struct BankSlot {
    uint8_t number = 0;
    std::unique_ptr<MemBank<W>> bank;  // null: no string of this length yet
  };

  char m_magic[4];
  RefCount m_refCount;
  uint32_t m_wordBits;
  uint32_t m_rowLimit;     // 0: no limit
  uint32_t m_banksUsed;
  uint32_t m_bankSlots;
  uint32_t m_totalRows;    // rows inserted since construction or loading
  uint32_t m_wordShift;
  uint32_t m_codeColumns;
  uint32_t m_reserved;     // stored and loaded, not used otherwise
  uint8_t m_tag;           // copied into every new bank
  std::vector<BankSlot> m_banks;
  std::unique_ptr<uint32_t[]> m_colsFreq;
  Taker2Parameters* m_params;  // not owned; gives Base to the scorer
};

extern template class ACEProc<uint64_t>;

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_ACE_PROC_H_
