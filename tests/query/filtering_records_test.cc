/*
 * Checks a reference-counted list of record IDs built from search results: the IDs are kept
 * sorted, duplicates included, and Find tells whether an ID is among them. An object starts with
 * one reference and Release returns the count left, so each test ends by expecting 0 and does not
 * touch the object afterwards.
 */
#include "pelk/sorv2/query/filtering_records.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

std::vector<ResItem64> ResultsWithIDs(const std::vector<uint64_t>& ids) {
  std::vector<ResItem64> results;
  for (uint64_t id : ids) {
    ResItem64 item;
    // The score is arbitrary, as the tests look only at IDs.
    item.Init(0.5f, id);
    results.push_back(item);
  }
  return results;
}

TEST(PelkFilteringRecordsTest, EmptySetFindsNothing) {
  PelkFilteringRecords* f = PelkFilteringRecords::Create({});
  EXPECT_TRUE(f->GetFilteringRecords().empty());
  EXPECT_FALSE(f->Find(0));
  EXPECT_FALSE(f->Find(~uint64_t{0}));
  EXPECT_EQ(f->Release(), 0);
}

TEST(PelkFilteringRecordsTest, SortedIDsWithDuplicates) {
  const uint64_t kMax = ~uint64_t{0};
  PelkFilteringRecords* f = PelkFilteringRecords::Create(ResultsWithIDs({7, 3, kMax, 7}));
  EXPECT_EQ(f->GetFilteringRecords(), (std::vector<uint64_t>{3, 7, 7, kMax}));
  struct Case {
    uint64_t id;
    bool found;
  };
  // The misses lie below the smallest ID, between two IDs, just after the duplicates and just
  // below the maximum.
  for (const Case& c : {Case{3, true}, Case{7, true}, Case{kMax, true}, Case{0, false},
                        Case{5, false}, Case{8, false}, Case{kMax - 1, false}}) {
    EXPECT_EQ(f->Find(c.id), c.found) << c.id;
  }
  EXPECT_EQ(f->Release(), 0);
}

TEST(PelkFilteringRecordsTest, CopyKeepsItsOwnCount) {
  PelkFilteringRecords* f = PelkFilteringRecords::Create(ResultsWithIDs({2, 1}));
  PelkFilteringRecords* g = PelkFilteringRecords::Create(ResultsWithIDs({9}));
  // With two references on g and one on f, an assignment that took the count along would leave g
  // with 1.
  g->AddRefCount();
  *g = *f;
  EXPECT_EQ(g->GetFilteringRecords(), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(g->GetRefCount(), 2);
  EXPECT_EQ(f->GetRefCount(), 1);
  g->Release();
  EXPECT_EQ(g->Release(), 0);
  EXPECT_EQ(f->Release(), 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
