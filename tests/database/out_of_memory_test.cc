// Running out of memory anywhere in building, saving, loading or searching a
// database surfaces as one error: SorvException with code 5 (or, inside a
// piece of a search, the task failure that carries its text), never
// std::bad_alloc.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "database/database_test_util.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "test_support/failing_allocation.h"

namespace Pelk::Sorv2 {
namespace {

using testing::ExpectEveryFailureIsCode5;
using testing::OutcomeWithFailingAllocation;

// Words of the records below, made before any allocation may fail.
struct Words {
  std::u16string name[4], street[30], number[30];
  Words() {
    for (uint64_t i = 0; i < 30; ++i) {
      if (i < 4) name[i] = u"Meier" + Num(i);
      street[i] = u"Street" + Num(i);
      number[i] = Num(10000 + i * 13);
    }
  }
};

// Thirty records in modules of at most 20 strings: two closed modules and
// an open one.
void InsertRecords(RecordSearch* db, const Words& w) {
  for (uint64_t id = 1; id <= 30; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(w.name[id % 4], 1, eStrType{}, false);
    db->InsertItem(w.street[id - 1], 2, eStrType{}, false);
    db->InsertItem(w.number[id - 1], 3, eStrType{}, false);
    db->InsertRecord();
  }
}

// Takes every byte and keeps none, so that saving needs no memory of the
// caller's stream (a string stream that cannot grow reports a failed write).
class DiscardingBuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

TEST(OutOfMemoryTest, BuildingAndSavingFailWithCode5AtEveryAllocation) {
  const Words words;
  Ref<RecordSearch> db;
  DiscardingBuf discard;
  std::ostream out(&discard);
  ExpectEveryFailureIsCode5(
      "build",
      [&] {
        db.reset(RecordSearch::Create(false, std::string()));
        db->SetModuleSizePrms(50, 20, 20);
      },
      [&] {
        InsertRecords(db.get(), words);
        db->FixateActive();
        db->Save(&out);
      });
  EXPECT_EQ(db->GetRecCount(0), 30u);
}

TEST(OutOfMemoryTest, LoadingADatabaseFailsWithCode5AtEveryAllocation) {
  const Words words;
  Ref<RecordSearch> saved(RecordSearch::Create(false, std::string()));
  saved->SetModuleSizePrms(50, 20, 20);
  InsertRecords(saved.get(), words);
  std::ostringstream out(std::ios::binary);
  saved->Save(&out);
  std::istringstream in(out.str(), std::ios::binary);
  ExpectEveryFailureIsCode5(
      "load",
      [&] {
        in.clear();
        in.seekg(0);
      },
      [&] { Ref<RecordSearch> db(RecordSearch::Create(&in, false, std::string())); });
}

// A search runs pieces on the pool, the caller's thread among them; a piece
// that fails is a task failure (BaseException 17), anything else on the
// caller's thread code 5.
TEST(OutOfMemoryTest, SearchingFailsWithCode5OrAsATaskFailure) {
#if defined(__SANITIZE_THREAD__)
  // The search builds parts of its state under std::call_once; a once
  // function that throws leaves ThreadSanitizer's once guard taken, and the
  // next search waits on it for ever.
  GTEST_SKIP() << "an exception leaving std::call_once hangs under ThreadSanitizer";
#endif
  const Words words;
  for (const uint32_t moduleStrings : {20u, 2000u}) {
    Ref<RecordSearch> db(RecordSearch::Create(false, std::string()));
    db->SetModuleSizePrms(50, moduleStrings, moduleStrings);
    InsertRecords(db.get(), words);
    db->FixateActive();
    Ref<SorvQuery> query(SorvQuery::Create(eQueryTypeBoth));
    query->InsertQueryWord(words.name[1], 1.0f, eStrText, 1, 0);
    query->InsertQueryWord(u"Streat12", 1.0f, eStrText, 2, 0);
    size_t n = 1;
    for (;; ++n) {
      std::string argument;
      const int32_t outcome = OutcomeWithFailingAllocation(
          n, [&] { Ref<ResultsStore> results(db->SearchForRecord(query.get())); }, &argument);
      if (outcome == 0) break;
      ASSERT_TRUE(outcome == 5 || outcome == 10000 + eErrTaskFailed)
          << db->GetModuleCount() << " modules, allocation " << n << ": " << outcome;
    }
    EXPECT_GT(n, 1u);
  }
}

TEST(OutOfMemoryTest, TaggedSitesKeepTheirTag) {
  const auto nothing = [] {};
  ExpectEveryFailureIsCode5(
      "results store", nothing, [] { Ref<ResultsStore> r(ResultsStore::Create()); }, "[369]");
  ExpectEveryFailureIsCode5(
      "query", nothing, [] { Ref<SorvQuery> q(SorvQuery::Create(eQueryTypeBoth)); }, "[1006]");
}

}  // namespace
}  // namespace Pelk::Sorv2
