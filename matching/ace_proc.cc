/*
 * Stores rows of codes in numbered banks, by default one per word length, and finds the rows that
 * resemble a query. InsertRow fills the banks; Query checks its codes, and BlockScan then picks
 * the banks that can score high enough and lays their blocks end to end in one range. Scan runs
 * over a part of that range, counting per row the query pairs it holds and scoring the blocks
 * where a row has enough, and GetListSize sorts and cuts what was found. A caller of PlanQuery
 * takes those last two steps itself. Save and Load carry the banks over a stream, without the row
 * total.
 */
#include "pelk/sorv2/matching/ace_proc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "matching/mem_bank.h"
#include "matching/sliced_counter.h"
#include "matching/vector_isa.h"
#include "matching/window_scorer.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

// 32-byte vectors pass between always-inlined functions (sliced_counter.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Pelk::Sorv2 {

namespace {

constexpr uint32_t kDefaultBankSlots = 64;
constexpr uint32_t kReservedValue = 64;
constexpr uint32_t kMinRowLen = 4;
constexpr uint32_t kMaxQueryLen = 64;
// Each position has two codes, and a query has two positions more than the length of its word: 2 *
// (64 + 2) = 132.
constexpr uint32_t kMaxQueryCodes = 2 * (kMaxQueryLen + 2);
// A bank number is one byte of the section; codes are 16-bit values.
constexpr uint32_t kMaxBankSlots = 256;
constexpr uint32_t kMaxCodeColumns = 65536;
// Rows the engine keeps free below its row limit.
constexpr uint32_t kRowLimitMargin = 8;

// The score a row must reach: (threshold * 100 + 0.5) in single precision,
// cut to an integer; thresholds outside 0 ... 2.55 give the nearest byte.
uint8_t MinScore(float threshold) {
  const float scaled = threshold * 100.0f + 0.5f;
  // The negated test also catches a NaN threshold, which must not reach the cast below. A
  // threshold of 0.7 gives 70.5 and so 70.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

// One bank of the candidate search: per block of kLanes words, the pair
// words of the query, their per-row count, and the scorer for the blocks
// where some row reaches the count. Planes == PlanesFor(pairs).
template <typename W, uint32_t Planes>
SORV_KERNEL_INLINE void ScanBank(const MemBank<W>& bank, uint32_t wBegin, uint32_t wEnd,
              const std::vector<uint16_t>& codes, uint32_t needCount,
              WindowScorer<W, MemBank<W>::kLanes>& scorer, std::vector<ResItem>& results) {
  constexpr uint32_t kLanes = MemBank<W>::kLanes;
  const uint32_t pairs = static_cast<uint32_t>(codes.size() / 2 - 1);
  std::array<const W*, kMaxQueryCodes> columns;
  for (size_t k = 0; k < codes.size(); ++k) columns[k] = bank.Column(codes[k]);
  const W* deleted = bank.Column(bank.GetDeletionColumn());
  const uint32_t* ids = bank.GetIds();
  // The caller passes whole blocks, so wEnd can lie past the bank's last word. The final block is
  // still loaded in full, which needs columns readable up to a multiple of kLanes.
  const uint32_t words = std::min(wEnd, bank.GetWordCount());
  using Vec = WordVector<W>;
  using V = typename Vec::Type;
  constexpr size_t kVectors = kLanes / Vec::kWords;
  SlicedCounter<W, kLanes, Planes> counter;
  W candidates[kLanes];
  for (uint32_t w0 = wBegin; w0 < words; w0 += kLanes) {
    counter.Clear();
    V live[kVectors];
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) live[v] = ~Vec::Load(deleted + w0 + v * Vec::kWords);
    for (uint32_t j = 0; j < pairs; ++j) {
      // Pair j takes three codes in a row and shares one with the next: pair 0 needs codes 0, 1
      // and 2, pair 1 codes 2, 3 and 4. A row's bit survives if it is set in all three columns and
      // the row is not deleted.
      const W* a = columns[2 * j] + w0;
      const W* m = columns[2 * j + 1] + w0;
      const W* z = columns[2 * j + 2] + w0;
      W* x = scorer.Pair(j);
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) {
        const size_t o = v * Vec::kWords;
        const V pair = Vec::Load(a + o) & Vec::Load(m + o) & Vec::Load(z + o) & live[v];
        Vec::Store(x + o, pair);
        counter.Add(v, pair);
      }
    }
    counter.AtLeast(needCount, candidates);
    W any = 0;
    for (uint32_t l = 0; l < kLanes; ++l) any |= candidates[l];
    if (any != 0) {
      scorer.template Score<Planes>(candidates, ids + size_t{w0} * MemBank<W>::kBitsPerWord,
                                    results);
    }
  }
}

template <typename W>
SORV_KERNEL_INLINE void ScanBankOf(uint32_t planes, const MemBank<W>& bank, uint32_t wBegin,
                                   uint32_t wEnd, const std::vector<uint16_t>& codes, uint32_t needCount,
                                   WindowScorer<W, MemBank<W>::kLanes>& scorer,
                                   std::vector<ResItem>& results) {
  // Planes has to be a compile-time constant, so the run-time value is mapped to an instance here.
  // Seven planes suffice for the longest query, whose 65 pairs need counts below 128.
  switch (planes) {
    case 1: return ScanBank<W, 1>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    case 2: return ScanBank<W, 2>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    case 3: return ScanBank<W, 3>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    case 4: return ScanBank<W, 4>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    case 5: return ScanBank<W, 5>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    case 6: return ScanBank<W, 6>(bank, wBegin, wEnd, codes, needCount, scorer, results);
    default: return ScanBank<W, 7>(bank, wBegin, wEnd, codes, needCount, scorer, results);
  }
}

// The two compiled forms of the scan (vector_isa.h).
template <typename W>
SORV_AVX2_TARGET void ScanBankAvx2(uint32_t planes, const MemBank<W>& bank, uint32_t wBegin,
                                   uint32_t wEnd, const std::vector<uint16_t>& codes, uint32_t needCount,
                                   WindowScorer<W, MemBank<W>::kLanes>& scorer,
                                   std::vector<ResItem>& results) {
  ScanBankOf(planes, bank, wBegin, wEnd, codes, needCount, scorer, results);
}

template <typename W>
void ScanBankBaseline(uint32_t planes, const MemBank<W>& bank, uint32_t wBegin, uint32_t wEnd,
                      const std::vector<uint16_t>& codes,
                      uint32_t needCount, WindowScorer<W, MemBank<W>::kLanes>& scorer,
                      std::vector<ResItem>& results) {
  ScanBankOf(planes, bank, wBegin, wEnd, codes, needCount, scorer, results);
}

}  // namespace

// A row limit of 0 means no limit to InsertRow. With 64 slots the highest bank number is 63, so a
// longer word needs an explicit bank.
template <typename W>
ACEProc<W>::ACEProc(Taker2Parameters& params, uint32_t codeColumns)
    : m_magic{'A', 'C', 'E', '2'},
      m_wordBits(m_bits),
      m_rowLimit(0),
      m_banksUsed(0),
      m_bankSlots(kDefaultBankSlots),
      m_totalRows(0),
      m_wordShift(MemBank<W>::kShift),
      m_codeColumns(codeColumns),
      m_reserved(kReservedValue),
      m_tag(0),
      m_banks(kDefaultBankSlots),
      m_params(&params) {}

template <typename W>
ACEProc<W>::ACEProc(Taker2Parameters& params, std::istream* is) : ACEProc(params, 128u) {
  Load(is);
}

template <typename W>
ACEProc<W>::~ACEProc() = default;

template <typename W>
ACEProc<W>* ACEProc<W>::Create(Taker2Parameters& params, uint32_t codeColumns) {
  auto* proc = new ACEProc(params, codeColumns);
  proc->AddRefCount();
  return proc;
}

template <typename W>
ACEProc<W>* ACEProc<W>::Create(Taker2Parameters& params, std::istream* is) {
  auto* proc = new ACEProc(params, is);
  proc->m_totalRows = 0;
  // The limit read from the stream is dropped, so a loaded object accepts rows without limit, and
  // m_totalRows counts the rows inserted from here on.
  proc->m_rowLimit = 0;
  proc->m_tag = 0;
  proc->m_colsFreq.reset();
  proc->AddRefCount();
  return proc;
}

template <typename W>
uint32_t ACEProc<W>::Release() {
  const int32_t left = m_refCount.Drop();
  if (left <= 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(left);
}

// Returns the row total. A refused row leaves it unchanged, and that is the one sign of the
// refusal; a code outside the columns throws instead.
template <typename W>
uint32_t ACEProc<W>::InsertRow(const std::vector<uint16_t>& codes, uint32_t id, uint32_t bank) {
  const size_t n = codes.size();
  if (n % 2 != 0 || n < 2 * (kMinRowLen + 2)) return m_totalRows;
  // With a limit of 100 the last row is accepted at a total of 91, since 92 + 8 reaches the limit.
  // The sum is 64-bit so that it cannot wrap.
  if (m_rowLimit != 0 && uint64_t{m_totalRows} + kRowLimitMargin >= m_rowLimit) {
    return m_totalRows;
  }
  const size_t len = n / 2 - 2;
  // Bank 0 asks for filing by length: 14 codes are 7 positions, so the length is 5 and the row
  // goes to bank 5.
  const size_t number = bank != 0 ? bank : len;
  if (number >= m_bankSlots) return m_totalRows;
  // This check comes before a bank is created, so a throw changes nothing.
  if (std::any_of(codes.begin(), codes.end(),
                  [this](uint16_t c) { return c >= m_codeColumns; })) {
    throw SorvException(SorvException::EngineError);
  }
  BankSlot& slot = m_banks[number];
  if (!slot.bank) {
    slot.bank = std::make_unique<MemBank<W>>(m_codeColumns + 1, MemBank<W>::kInitialWords, m_tag);
    slot.number = static_cast<uint8_t>(number);
    ++m_banksUsed;
  }
  slot.bank->AppendRow(codes, id);
  return ++m_totalRows;
}

template <typename W>
void ACEProc<W>::TrimmMemBanks() {
  for (BankSlot& slot : m_banks) {
    if (slot.bank) slot.bank->Trim();
  }
}

template <typename W>
void ACEProc<W>::ComputeColsFreq() {
  if (!m_colsFreq) m_colsFreq = std::make_unique<uint32_t[]>(m_codeColumns);
  std::fill_n(m_colsFreq.get(), m_codeColumns, 0u);
  for (const BankSlot& slot : m_banks) {
    if (!slot.bank) continue;
    for (uint32_t c = 0; c < m_codeColumns; ++c) {
      m_colsFreq[c] += static_cast<uint32_t>(slot.bank->CountColumn(c));
    }
  }
}

template <typename W>
void ACEProc<W>::StartQuery() {
  // The frequencies are computed once and then kept. After further inserts, ComputeColsFreq has to
  // be called for the new rows to count.
  if (!m_colsFreq) ComputeColsFreq();
}

template <typename W>
void ACEProc<W>::CheckQueryCodes(const std::vector<uint16_t>& codes) const {
  const size_t n = codes.size();
  // At least four codes keep codes.size() / 2 - 2 from going below zero, and the upper limit makes
  // the codes fit the column array of ScanBank.
  if (n % 2 != 0 || n < 4 || n > kMaxQueryCodes ||
      std::any_of(codes.begin(), codes.end(),
                  [this](uint16_t c) { return c >= m_codeColumns; })) {
    throw SorvException(SorvException::EngineError);
  }
}

template <typename W>
uint32_t ACEProc<W>::Query(const std::vector<uint16_t>& codes, const QueryParameters& qp,
                           uint8_t below, uint8_t above, std::vector<ResItem>& results) const {
  results.clear();
  CheckQueryCodes(codes);
  return QuerySW(codes, qp, below, above, results);
}

// The plan keeps plain pointers to this object and its banks, so it must not outlive them or span
// a Load. Scanning ranges that cover every block once, joining the results in block order and
// passing them to GetListSize gives what Query gives.
template <typename W>
typename ACEProc<W>::BlockScan ACEProc<W>::PlanQuery(const std::vector<uint16_t>& codes,
                                                     const QueryParameters& qp, uint8_t below,
                                                     uint8_t above) const {
  CheckQueryCodes(codes);
  return BlockScan(*this, codes, qp, below, above);
}

template <typename W>
uint32_t ACEProc<W>::QuerySW(const std::vector<uint16_t>& codes, const QueryParameters& qp,
                             uint8_t below, uint8_t above, std::vector<ResItem>& results) const {
  const BlockScan scan(*this, codes, qp, below, above);
  scan.Scan(0, scan.Blocks(), results);
  return GetListSize(qp, results);
}

template <typename W>
ACEProc<W>::BlockScan::BlockScan(const ACEProc& proc, const std::vector<uint16_t>& codes,
                                 const QueryParameters& qp, uint8_t below, uint8_t above)
    : m_proc(&proc), m_codes(codes) {
  const uint32_t len = static_cast<uint32_t>(codes.size() / 2 - 2);
  const uint32_t pairs = len + 1;
  m_len = len;
  m_planes = PlanesFor(pairs);

  const float threshold = qp.GetMinACEThreshold();
  m_minScore = MinScore(threshold);
  // The share of pairs a row must hold is the threshold less 0.3, but at least 0.1. For a
  // threshold of 0.7 and a word of 5 that is 0.4 of 6 pairs, or 2.4, so 3 after rounding up.
  float fraction = static_cast<float>(threshold - 0.3);
  if (!(fraction >= 0.1f)) fraction = 0.1f;
  // A threshold of 1.5 would ask for 7.2 of 6 pairs; the constructor then returns before it adds a
  // bank, and the scan finds nothing.
  const float need = static_cast<float>(pairs) * fraction;
  // Counts are whole numbers, so "count >= need" is "count >= ceil(need)".
  if (!(need <= static_cast<float>(pairs))) return;
  m_needCount = static_cast<uint32_t>(need);
  if (static_cast<float>(m_needCount) < need) ++m_needCount;

  // The bounds are signed because below can exceed len. A word of 8 with below 2 and above 3
  // searches banks 6 to 11; banks under 4 are not searched.
  const int first = std::max<int>(kMinRowLen, static_cast<int>(len) - below);
  const int last =
      std::min<int>(static_cast<int>(proc.m_bankSlots) - 1, static_cast<int>(len) + above);
  WindowScorer<W, MemBank<W>::kLanes> scorer(proc.m_params->GetBase(), len);
  for (int b = first; b <= last; ++b) {
    const MemBank<W>* bank = proc.m_banks[b].bank.get();
    if (bank == nullptr || bank->GetRowCount() == 0) continue;
    const uint32_t stored = static_cast<uint32_t>(b);
    // The bank number serves as the stored length. Shorter rows get a smaller factor: for a query
    // of 8 and bank 6 it is 1 - 0.8 * 2 / 14, about 0.886.
    const double lengthFactor =
        stored >= len ? 1.0
                      : 1.0 - 0.8 * static_cast<double>(len - stored) / static_cast<double>(len + stored);
    scorer.SetBank(lengthFactor, m_minScore);
    if (!scorer.CanPass()) continue;
    const uint32_t blocks = (bank->GetWordCount() + MemBank<W>::kLanes - 1) / MemBank<W>::kLanes;
    // firstBlock is the number of blocks before this bank: banks of 3 and 5 blocks start at 0 and
    // 3, and m_blocks ends at 8. Scan relies on this ascending order.
    m_banks.push_back({bank, lengthFactor, m_blocks});
    m_blocks += blocks;
  }
}

template <typename W>
void ACEProc<W>::BlockScan::Scan(uint32_t first, uint32_t last, std::vector<ResItem>& results) const {
  constexpr uint32_t kLanes = MemBank<W>::kLanes;
  WindowScorer<W, kLanes> scorer(m_proc->m_params->GetBase(), m_len);
  const auto scan = ActiveVectorIsa() == VectorIsa::kAvx2 ? ScanBankAvx2<W> : ScanBankBaseline<W>;
  for (size_t k = 0; k < m_banks.size(); ++k) {
    const Bank& b = m_banks[k];
    const uint32_t end = k + 1 < m_banks.size() ? m_banks[k + 1].firstBlock : m_blocks;
    // With two banks of 3 and 5 blocks, Scan(2, 6) takes block 2 of the first and then blocks 0 to
    // 2 of the second, counted from that bank's own start.
    const uint32_t from = std::max(first, b.firstBlock), to = std::min(last, end);
    if (from >= to) continue;
    scorer.SetBank(b.lengthFactor, m_minScore);
    scan(m_planes, *b.bank, (from - b.firstBlock) * kLanes, (to - b.firstBlock) * kLanes, m_codes,
         m_needCount, scorer, results);
  }
}

template <typename W>
uint32_t ACEProc<W>::GetListSize(const QueryParameters& qp, std::vector<ResItem>& results) const {
  if (results.empty()) return 0;
  // Scores are bytes, so a counting sort orders the list in linear time;
  // equal scores keep the order they were found in (bank, then row).
  std::array<size_t, 256> perScore{};
  for (const ResItem& item : results) ++perScore[item.GetScoreByte()];
  // Every entry that ties with the first one cut stays.
  const uint32_t cut = LowestKeptScore(perScore, results.size(), qp.GetMaxACEResults());
  std::array<size_t, 256> next;
  size_t kept = 0;
  // Positions are given out from the highest score down: scores 90, 80, 90 make next[90] = 0 and
  // next[80] = 2. Elements of next below cut stay unset, and the copying loop does not read them.
  for (uint32_t score = 256; score-- > cut;) {
    next[score] = kept;
    kept += perScore[score];
  }
  std::vector<ResItem> sorted(kept);
  for (const ResItem& item : results) {
    if (item.GetScoreByte() >= cut) sorted[next[item.GetScoreByte()]++] = item;
  }
  results.swap(sorted);
  return static_cast<uint32_t>(results.size());
}

// The score of the entry at position `keep` of the sorted list.
template <typename W>
uint32_t ACEProc<W>::LowestKeptScore(const std::array<size_t, 256>& perScore, size_t total,
                                     size_t keep) {
  if (total <= keep) return 0;
  // With keep 2 and scores 90, 80, 80, 70 the 90 is counted, then 1 + 2 exceeds 2, so the cut is
  // 80 and three entries stay. With keep 0 the entries that share the top score stay. The loop
  // ends before cut passes 0 because total exceeds keep here.
  size_t above = 0;
  uint32_t cut = 255;
  while (above + perScore[cut] <= keep) above += perScore[cut--];
  return cut;
}

template <typename W>
void ACEProc<W>::Save(std::ostream* os) {
  StoreIO::WriteBytes(os, m_magic, sizeof m_magic);
  StoreIO::WriteULong(os, m_codeColumns);
  StoreIO::WriteULong(os, m_rowLimit);
  StoreIO::WriteULong(os, m_bankSlots);
  StoreIO::WriteULong(os, m_banksUsed);
  StoreIO::WriteULong(os, m_reserved);
  if (m_banksUsed == 0) return;
  for (BankSlot& slot : m_banks) {
    if (!slot.bank) {
      StoreIO::WriteULong(os, 0);
      continue;
    }
    StoreIO::WriteULong(os, 1);
    StoreIO::WriteByte(os, slot.number);
    slot.bank->Save(os);
  }
}

template <typename W>
void ACEProc<W>::Load(std::istream* is) {
  SectionReader section = SectionReader::Store(is);
  char magic[4];
  section.Bytes(magic, sizeof magic);
  const uint32_t codeColumns = section.ULong();
  const uint32_t rowLimit = section.ULong();
  const uint32_t bankSlots = section.ULong();
  const uint32_t banksUsed = section.ULong();
  const uint32_t reserved = section.ULong();
  // The limits are checked before anything is allocated from these values, and they keep each bank
  // number within a byte and codeColumns + 1 from wrapping.
  if (bankSlots == 0 || bankSlots > kMaxBankSlots || codeColumns > kMaxCodeColumns ||
      banksUsed > bankSlots) {
    throw SorvException(SorvException::InconsistentState);
  }

  // Banks are read into a local vector and swapped in at the end, so an exception leaves the
  // object's members as they were.
  std::vector<BankSlot> banks(bankSlots);
  if (banksUsed != 0) {
    section.Require(uint64_t{bankSlots} * sizeof(uint32_t));
    uint32_t found = 0;
    for (uint32_t s = 0; s < bankSlots; ++s) {
      const uint32_t present = section.ULong();
      if (present == 0) continue;
      const uint8_t number = present == 1 ? section.Byte() : 0;
      if (present != 1 || number >= bankSlots || banks[number].bank) {
        throw SorvException(SorvException::InconsistentState);
      }
      banks[number].number = number;
      banks[number].bank = MemBank<W>::Load(is, codeColumns + 1);
      ++found;
    }
    if (found != banksUsed) throw SorvException(SorvException::InconsistentState);
  }

  std::memcpy(m_magic, magic, sizeof m_magic);
  m_codeColumns = codeColumns;
  m_rowLimit = rowLimit;
  m_bankSlots = bankSlots;
  m_banksUsed = banksUsed;
  m_reserved = reserved;
  m_wordBits = m_bits;
  m_totalRows = 0;
  m_banks.swap(banks);
  m_colsFreq.reset();
}

template <typename W>
uint32_t ACEProc<W>::GetBankRows(uint32_t bank) const {
  return bank < m_bankSlots && m_banks[bank].bank ? m_banks[bank].bank->GetRowCount() : 0;
}

template <typename W>
bool ACEProc<W>::IdsBelow(uint32_t limit) const {
  for (const BankSlot& slot : m_banks) {
    if (!slot.bank) continue;
    const uint32_t* ids = slot.bank->GetIds();
    // Ids of deleted rows are tested too; GetBankIds is the method that leaves those rows out.
    for (uint32_t r = 0; r < slot.bank->GetRowCount(); ++r)
      if (ids[r] >= limit) return false;
  }
  return true;
}

template <typename W>
uint32_t ACEProc<W>::GetBankWords(uint32_t bank) const {
  return bank < m_bankSlots && m_banks[bank].bank ? m_banks[bank].bank->GetWordCount() : 0;
}

template <typename W>
std::vector<uint32_t> ACEProc<W>::GetBankIds(uint32_t bank) const {
  std::vector<uint32_t> ids;
  if (bank >= m_bankSlots || !m_banks[bank].bank) return ids;
  const MemBank<W>& b = *m_banks[bank].bank;
  const W* deleted = b.Column(b.GetDeletionColumn());
  constexpr uint32_t kBits = MemBank<W>::kBitsPerWord;
  for (uint32_t r = 0; r < b.GetRowCount(); ++r) {
    // With 64-bit words, row 70 is bit 6 of word 1.
    if ((deleted[r / kBits] >> (r % kBits) & 1) == 0) ids.push_back(b.GetIds()[r]);
  }
  return ids;
}

template <typename W>
size_t ACEProc<W>::GetMemoryBytes() const {
  size_t bytes = sizeof(*this) + m_banks.capacity() * sizeof(BankSlot);
  if (m_colsFreq) bytes += size_t{m_codeColumns} * sizeof(uint32_t);
  for (const BankSlot& slot : m_banks) {
    if (slot.bank) bytes += sizeof(MemBank<W>) + slot.bank->GetMemoryBytes();
  }
  return bytes;
}

// The member bodies are in this source file, so other sources can link only against this instance.
template class ACEProc<uint64_t>;

}  // namespace Pelk::Sorv2
