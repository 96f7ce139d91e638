// Record bitmaps of frequent strings: what they hold, and the walks of a
// frequent string's marked and unmarked records through one, against the
// walks of every occurrence.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <random>
#include <vector>

#include "module/frequent_strings.h"
#include "module/record_bitmap.h"
#include "module/record_counts.h"
#include "pelk/sorv2/storage/field_store.h"

namespace Pelk {
namespace Sorv2 {
namespace {

struct WalkCase {
  const char* name;
  uint32_t records;
  std::vector<RWIndex_t> list;    // the frequent string's occurrences, ascending
  std::vector<uint32_t> marked;   // records the rare words found
};

// Every record from `first` to `last` with the string at word 3, and those
// in `twice` at word 7 as well.
std::vector<RWIndex_t> Occurrences(uint32_t first, uint32_t last, uint32_t step,
                                   std::vector<uint32_t> twice = {}) {
  std::vector<RWIndex_t> list;
  for (uint32_t r = first; r <= last; r += step) {
    list.push_back(MakeRWIndex(r, 3));
    if (std::find(twice.begin(), twice.end(), r) != twice.end()) list.push_back(MakeRWIndex(r, 7));
  }
  return list;
}

std::vector<uint32_t> Every(uint32_t first, uint32_t last, uint32_t step) {
  std::vector<uint32_t> records;
  for (uint32_t r = first; r <= last; r += step) records.push_back(r);
  return records;
}

TEST(RecordBitmapTest, WalksCountAndVisitWhatTheOccurrenceWalksDo) {
  const WalkCase cases[] = {
      {"nothing marked", 1000, Occurrences(0, 999, 3), {}},
      {"block edges and the list's ends", 1000, Occurrences(0, 999, 1),
       {0, 63, 64, 127, 128, 998, 999}},
      {"last partial block", 130, Occurrences(1, 129, 2), {127, 129}},
      {"every record marked, more finds than visited at once", 700, Occurrences(0, 699, 1),
       Every(0, 699, 1)},
      {"records holding the string twice", 1000, Occurrences(0, 999, 2, {0, 62, 64, 500, 998}),
       Every(0, 999, 31)},
      {"twice at both ends of a block, marked densely", 256,
       Occurrences(64, 191, 1, {64, 127, 128}), Every(60, 200, 1)},
      {"marks where the string is not", 1000, Occurrences(1, 999, 2), Every(0, 998, 2)},
      {"blocks beyond the ones gathered at once", 40000, Occurrences(3, 39999, 7, {3, 39995}),
       Every(0, 39999, 5)},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RecordBitmap> bitmap = RecordBitmap::Of(c.list, c.records);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bits.size(), (c.records + 63) / 64);
    // The walks on counts that hold the same marks (and counts) first; the
    // bitmap's walk of marked records as this CPU runs it, and with the
    // bits counted in software.
    RecordCounts plain, mapped, counted;
    std::vector<RWIndex_t> rare;
    for (uint32_t r : c.marked) rare.push_back(MakeRWIndex(r, 0));
    std::vector<size_t> expected, visited, visitedCounting;
    for (RecordCounts* counts : {&plain, &mapped, &counted}) {
      counts->Prepare(c.records);
      ASSERT_TRUE(counts->CountAndMark(rare));
    }
    ASSERT_TRUE(plain.CountMarked(c.list, [&](size_t k) { expected.push_back(k); }));
    mapped.CountMarked(c.list, *bitmap, [&](size_t k) { visited.push_back(k); });
    counted.CountMarkedBy<false>(c.list, *bitmap, [&](size_t k) { visitedCounting.push_back(k); });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(visitedCounting, expected);
    for (uint32_t r = 0; r < c.records; ++r) ASSERT_EQ(counted.Of(r), plain.Of(r)) << r;
    counted.Clear();
    CountHistogram a, b;
    for (bool unmarkedToo : {false, true}) {
      if (unmarkedToo) {
        ASSERT_TRUE(plain.CountUnmarked(c.list));
        mapped.CountUnmarked(c.list, *bitmap);
      }
      for (uint32_t r = 0; r < c.records; ++r) ASSERT_EQ(mapped.Of(r), plain.Of(r)) << r;
      plain.WalkedHistogram(a);
      mapped.WalkedHistogram(b);
      EXPECT_EQ(a, b);
      EXPECT_EQ(mapped.Records(), plain.Records());
    }
    plain.Clear();
    mapped.Clear();
  }
}

TEST(RecordBitmapTest, HoldsTheListsRecordsAndBlockStarts) {
  // Records 1 and 64 (twice) and 200 of 201 records: four blocks.
  const std::vector<RWIndex_t> list = {MakeRWIndex(1, 0), MakeRWIndex(64, 2), MakeRWIndex(64, 5),
                                       MakeRWIndex(200, 1)};
  const std::optional<RecordBitmap> bitmap = RecordBitmap::Of(list, 201);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->bits, (std::vector<uint64_t>{2, 1, 0, uint64_t{1} << 8}));
  EXPECT_EQ(bitmap->starts, (std::vector<uint32_t>{0, 1, 3, 3, 4}));
  EXPECT_FALSE(bitmap->oncePerRecord);
  using List = std::vector<RWIndex_t>;
  EXPECT_TRUE(RecordBitmap::Of(List{MakeRWIndex(0, 0), MakeRWIndex(200, 0)}, 201)->oncePerRecord);
  // Records beyond the module and lists that do not ascend have none.
  EXPECT_FALSE(RecordBitmap::Of(list, 200));
  EXPECT_FALSE(RecordBitmap::Of(List{MakeRWIndex(5, 0), MakeRWIndex(3, 0)}, 201));
  EXPECT_FALSE(RecordBitmap::Of(List{MakeRWIndex(5, 0), MakeRWIndex(5, 0)}, 201));
  // Every word of a random block counts its bits.
  std::mt19937_64 rng(9);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t word = rng() & rng();
    EXPECT_EQ(RecordBitmap::BitCount(word), static_cast<unsigned>(std::popcount(word)));
  }
}

TEST(FrequentStringsTest, LongestListsGetBitmapsWithinTheBudget) {
  // 70,000 records: a string is frequent from 2,187 occurrences on, and a
  // bitmap takes 13,132 bytes. Per string, the records that hold it (and
  // how often each holds it).
  constexpr uint32_t kRecords = 70000;
  struct String {
    uint32_t step, last, times;
  };
  auto build = [&](const std::vector<String>& strings) {
    FieldStore store(1024);
    std::vector<bool> created(strings.size(), false);
    for (uint32_t r = 0; r < kRecords; ++r) {
      uint32_t word = 0;
      for (uint32_t s = 0; s < strings.size(); ++s) {
        if (r % strings[s].step != 0 || r > strings[s].last) continue;
        for (uint32_t n = 0; n < strings[s].times; ++n) {
          const RWIndex_t rw = MakeRWIndex(r, word++);
          if (!created[s]) {
            EXPECT_EQ(store.CreateNewList(rw), s + 1);  // strings created in order
            created[s] = true;
          } else {
            store.Append(s, rw);
          }
        }
      }
    }
    store.MakeFixed();
    return FrequentStrings::Build(store, kRecords);
  };
  // Every record, every tenth, every 40th (too few), the first 3000 twice:
  // room for all three frequent ones.
  const auto roomy = build({{1, kRecords, 1}, {10, kRecords, 1}, {40, kRecords, 1}, {1, 2999, 2}});
  EXPECT_TRUE(roomy->Of(0) && roomy->Of(1) && roomy->Of(3));
  EXPECT_FALSE(roomy->Of(2));
  EXPECT_FALSE(roomy->Of(4));
  EXPECT_TRUE(roomy->Of(0)->oncePerRecord);
  EXPECT_FALSE(roomy->Of(3)->oncePerRecord);
  EXPECT_EQ(roomy->Bytes(), 3 * 13132u);
  EXPECT_EQ(roomy->MostPerRecord(0), 1u);
  EXPECT_EQ(roomy->MostPerRecord(2), 1u);
  EXPECT_EQ(roomy->MostPerRecord(3), 2u);
  EXPECT_EQ(roomy->MostPerRecord(4), 0u);
  // Three strings just frequent enough (2,188, 2,188 and 2,259
  // occurrences) and four of 2,000: 14,635 occurrences leave room for one
  // bitmap, which the longest list gets.
  const auto tight = build({{32, kRecords, 1}, {30, 65610, 1}, {31, kRecords, 1}, {35, kRecords, 1},
                            {35, kRecords, 1}, {35, kRecords, 1}, {35, kRecords, 1}});
  EXPECT_FALSE(tight->Of(0) || tight->Of(1) || tight->Of(3));
  EXPECT_TRUE(tight->Of(2));
  EXPECT_EQ(tight->Bytes(), 13132u);
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
