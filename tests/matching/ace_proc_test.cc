/*
 * Drives an engine that files rows of character codes in banks and answers queries with scored
 * items. Text goes through an encoder to become codes, InsertRow stores them, and Query compares a
 * code list with the stored rows. Bad input is turned away in two ways: InsertRow returns an
 * unchanged row total for some rows, while codes outside the engine's range raise error 506, as do
 * malformed queries. Save and Load run over string streams, which lets a test cut or patch the
 * stored bytes.
 */
#include "pelk/sorv2/matching/ace_proc.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/matching/ace.h"

namespace Pelk::Sorv2 {
namespace {

using Proc = ACEProc<uint64_t>;

using ProcPtr = Ref<Proc>;

// Encodes with default parameters, as the engines here are created with, so rows and queries share
// one coding.
std::vector<uint16_t> Codes(const std::u16string& s) {
  Taker2Parameters params;
  ACE ace(params);
  std::vector<uint16_t> codes;
  ace.EncodePelkChars(s.c_str(), s.size(), &codes);
  return codes;
}

std::vector<int> Scores(const std::vector<ResItem>& items) {
  std::vector<int> scores;
  for (const ResItem& r : items) scores.push_back(r.GetScoreByte());
  return scores;
}

TEST(AceProcTest, ListSizeSortsAndKeepsTiesOfTheCut) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  QueryParameters qp;
  qp.SetMaxACEResults(2);
  struct Case {
    std::vector<int> in, out;
  };
  // With a maximum of 2, the expected lists reach down to the score in third place and its ties:
  // 100, 90, 83, 75 keeps the 83 and drops the 75, while 100, 83, 83, 83, 75 keeps all three 83s.
  // Lists of two or fewer are only sorted.
  const Case cases[] = {
      {{83, 100, 75, 83, 83}, {100, 83, 83, 83}},
      {{75, 90, 100, 83}, {100, 90, 83}},
      {{70, 95}, {95, 70}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ResItem> items;
    for (size_t i = 0; i < c.in.size(); ++i) items.emplace_back(i, c.in[i]);
    // GetListSize sorts and shortens the vector in place, so the scores are compared after it.
    EXPECT_EQ(proc->GetListSize(qp, items), c.out.size());
    EXPECT_EQ(Scores(items), c.out);
  }
}

TEST(AceProcTest, ReleaseDestroysWithTheLastReference) {
  Taker2Parameters params;
  // Create hands over one reference; with the one added below it takes two releases to destroy the
  // engine.
  Proc* proc = Proc::Create(params, 128);
  proc->AddRefCount();
  EXPECT_EQ(proc->Release(), 1u);
  EXPECT_EQ(proc->Release(), 0u);  // the sanitizer build checks the free
}

TEST(AceProcTest, InsertRowFilesByLengthAndRefusesSilently) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  EXPECT_EQ(proc->InsertRow(Codes(u"MEIER"), 1, 0), 1u);
  EXPECT_EQ(proc->InsertRow(Codes(u"MEIER"), 2, 9), 2u);  // an explicit bank
  std::vector<uint16_t> odd = Codes(u"MEIER");
  odd.pop_back();
  // InsertRow returns the total number of rows, so a refusal shows as a repeated 2. Refused are an
  // odd number of codes, a word of three letters, bank 64 where the banks end at 63, and a word of
  // 64 letters.
  EXPECT_EQ(proc->InsertRow(odd, 3, 0), 2u);
  EXPECT_EQ(proc->InsertRow(Codes(u"ABC"), 4, 0), 2u);
  EXPECT_EQ(proc->InsertRow(Codes(u"ABCD"), 5, 64), 2u);
  EXPECT_EQ(proc->InsertRow(Codes(std::u16string(64, u'x')), 6, 0), 2u);
  EXPECT_EQ(proc->GetBankRows(5), 1u);
  EXPECT_EQ(proc->GetBankRows(9), 1u);
  EXPECT_EQ(proc->GetBanksUsed(), 2u);

  std::vector<uint16_t> outside = Codes(u"MEIER");
  outside[3] = 128;  // the deletion column is no code
  // The inner handler checks the error number and rethrows, since EXPECT_THROW looks only at the
  // type.
  EXPECT_THROW(
      try { proc->InsertRow(outside, 7, 0); } catch (const SorvException& e) {
        EXPECT_EQ(e.GetErrorId(), 506);
        throw;
      },
      SorvException);
  EXPECT_EQ(proc->GetTotalRows(), 2u);
}

TEST(AceProcTest, BanksDoubleAndTrimToTheirRows) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  EXPECT_EQ(proc->InsertRow(Codes(u"ABCDEF"), 0, 0), 1u);
  EXPECT_EQ(proc->GetBankWords(6), 8u);  // 512 rows to start with
  // Row 0 is already in, so this makes 600 rows. They exceed the 512 that 8 words of 64 rows hold,
  // and the bank doubles to 16 words; trimming then leaves 10, as 9 words hold only 576.
  for (uint32_t id = 1; id < 600; ++id) proc->InsertRow(Codes(u"ABCDEF"), id, 0);
  EXPECT_EQ(proc->GetBankWords(6), 16u);
  proc->TrimmMemBanks();
  EXPECT_EQ(proc->GetBankWords(6), 10u);
  EXPECT_EQ(proc->GetBankRows(6), 600u);

  proc->ComputeColsFreq();
  const std::vector<uint16_t> codes = Codes(u"ABCDEF");
  for (uint16_t c = 0; c < 128; ++c) {
    const bool present = std::find(codes.begin(), codes.end(), c) != codes.end();
    EXPECT_EQ(proc->GetColsFreq()[c], present ? 600u : 0u) << "code " << c;
  }

  // The last row, in the tenth word, still comes back after trimming.
  std::vector<ResItem> results;
  QueryParameters qp;
  // Above 600, so that the cut drops none of the equal rows.
  qp.SetMaxACEResults(1000);
  EXPECT_EQ(proc->Query(codes, qp, 0, 0, results), 600u);
  EXPECT_EQ(results.back().GetRecoffs(), 599u);
}

TEST(AceProcTest, QueryRefusesCodesTheCodingCannotMake) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  proc->InsertRow(Codes(u"MEIER"), 1, 0);
  QueryParameters qp;
  const std::vector<uint16_t> good = Codes(u"MEIER");
  std::vector<uint16_t> odd = good;
  odd.pop_back();
  std::vector<uint16_t> outside = good;
  outside[2] = 200;
  // An odd number of codes, too few, too many, and a code beyond the 128 columns.
  const std::vector<std::vector<uint16_t>> bad = {
      odd, {60, 95}, std::vector<uint16_t>(134, 60), outside};
  for (const auto& codes : bad) {
    // A leftover item shows that Query empties the results even when it throws.
    std::vector<ResItem> results{ResItem(9, 9)};
    try {
      proc->Query(codes, qp, 1, 1, results);
      ADD_FAILURE() << codes.size() << " codes accepted";
    } catch (const SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), 506);
    }
    EXPECT_TRUE(results.empty());
  }
  std::vector<ResItem> results;
  EXPECT_EQ(proc->Query(good, qp, 1, 1, results), 1u);
  // 132 codes are still accepted and merely find nothing, where 134 raise the error.
  EXPECT_EQ(proc->Query(std::vector<uint16_t>(132, 60), qp, 4, 5, results), 0u);
}

TEST(AceProcTest, EmptyEngineSectionIsItsHeader) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  std::ostringstream os;
  proc->Save(&os);
  ASSERT_EQ(os.str().size(), 24u);
  std::istringstream is(os.str());
  ProcPtr loaded(Proc::Create(params, &is));
  EXPECT_EQ(loaded->GetBankSlots(), 64u);
  EXPECT_EQ(loaded->GetBanksUsed(), 0u);
  // Without rows there is no frequency table, and Query must cope with that.
  EXPECT_EQ(loaded->GetColsFreq(), nullptr);
  std::vector<ResItem> results;
  EXPECT_EQ(loaded->Query(Codes(u"MEIER"), QueryParameters(), 1, 1, results), 0u);
}

TEST(AceProcTest, FailedLoadLeavesTheEngineAsItWas) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  proc->InsertRow(Codes(u"MEIER"), 1, 0);
  std::ostringstream os;
  proc->Save(&os);
  const std::string bytes = os.str();
  // Only the last byte is missing, so an engine that replaced its rows while reading would have
  // lost them by the time Load throws.
  std::istringstream cut(bytes.substr(0, bytes.size() - 1));
  EXPECT_THROW(proc->Load(&cut), SorvException);
  std::vector<ResItem> results;
  EXPECT_EQ(proc->Query(Codes(u"MEIER"), QueryParameters(), 1, 1, results), 1u);
}

// Load keeps the stored row limit (only the stream form of Create clears
// it); the engine then keeps eight rows free below it.
TEST(AceProcTest, RowLimitKeepsEightRowsFree) {
  Taker2Parameters params;
  ProcPtr proc(Proc::Create(params, 128));
  std::ostringstream os;
  proc->Save(&os);
  std::string bytes = os.str();
  bytes[8] = 10;  // the row limit
  std::istringstream is(bytes);
  proc->Load(&is);
  EXPECT_EQ(proc->InsertRow(Codes(u"MEIER"), 1, 0), 1u);
  EXPECT_EQ(proc->InsertRow(Codes(u"MAIER"), 2, 0), 2u);
  // A limit of 10 less the eight free rows leaves room for two, so the third row is refused and
  // the total stays at 2.
  EXPECT_EQ(proc->InsertRow(Codes(u"MEYER"), 3, 0), 2u);
  EXPECT_EQ(proc->GetBankRows(5), 2u);

  // The first stream has been read, so Create gets a fresh one over the same patched bytes.
  std::istringstream again(bytes);
  ProcPtr created(Proc::Create(params, &again));
  EXPECT_EQ(created->InsertRow(Codes(u"MEYER"), 3, 0), 1u);
  EXPECT_EQ(created->InsertRow(Codes(u"MEIER"), 1, 0), 2u);
  EXPECT_EQ(created->InsertRow(Codes(u"MAIER"), 2, 0), 3u);
}

}  // namespace
}  // namespace Pelk::Sorv2
