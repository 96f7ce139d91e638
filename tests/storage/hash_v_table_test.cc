/*
 * Builds HashVTable objects through inserts, deletes and saved sections and compares their
 * answers. A table starts out as probed slots; CreateIndLists or Save turns it into sorted key and
 * value lists, and a later Insert turns it back. The stream tests reload a saved table in memory
 * mode or in disk mode, where lookups read through the stream passed in. Search returns the stored
 * value plus one, which leaves 0 free to mean that a key is absent.
 */
#include "pelk/sorv2/storage/hash_v_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "storage/test_bytes.h"

namespace Pelk::Sorv2 {
namespace {

using testing::CodeOf;
using testing::U32s;



// Copies the keys before the array goes back to the table. Both calls get the same stream, which a
// disk-mode table needs to read its keys.
std::vector<uint32_t> Keys(const HashVTable& table, std::istream* in = nullptr) {
  uint32_t count = 0;
  uint32_t* keys = table.GetKeyList(&count, in);
  std::vector<uint32_t> out(keys, keys + count);
  table.ReleaseKeyList(keys, in);
  return out;
}

TEST(HashVTableBuilding, GrowsAtTwoThirdsAndKeepsEveryEntry) {
  HashVTable table(100);
  EXPECT_EQ(table.GetActSize(), 101u);
  EXPECT_TRUE(table.IsEmpty());
  // Insert returns the new entry count. Two thirds of 101 slots is 67.3, so 67 entries still fit
  // without growth.
  for (uint32_t i = 0; i < 67; ++i) EXPECT_EQ(table.Insert(i * 7919u, i), static_cast<int32_t>(i + 1));
  EXPECT_EQ(table.GetActSize(), 101u);
  // Entry 68 crosses the limit and moves everything into 157 slots. The start slots change with
  // the size, so each key is looked up again below.
  table.Insert(67 * 7919u, 67);
  EXPECT_EQ(table.GetActSize(), 157u);
  for (uint32_t i = 0; i < 68; ++i) EXPECT_EQ(table.Search(i * 7919u), i + 1) << i;
  EXPECT_EQ(table.GetFilled(), 68u);
}

TEST(HashVTableBuilding, PresentKeysKeepTheirValue) {
  HashVTable table(100);
  EXPECT_EQ(table.Insert(42, 0), 1);
  EXPECT_EQ(table.Insert(42, 9), 0);
  EXPECT_EQ(table.Search(42), 1u);
  EXPECT_EQ(table.Search(43), 0u);
  // Adjusted keys share their entries.
  EXPECT_EQ(table.Insert(0xFFFFFFFBu, 5), 2);
  // 0xFFFFFFFB and 0xFFFFFFFD map to one entry, so this is a duplicate and the value stays 5,
  // which Search reports as 6. 0xFFFFFFFF gets an entry of its own.
  EXPECT_EQ(table.Insert(0xFFFFFFFDu, 6), 0);
  EXPECT_EQ(table.Search(0xFFFFFFFDu), 6u);
  EXPECT_EQ(table.Insert(0xFFFFFFFFu, 7), 3);
  EXPECT_EQ(table.Search(0xFFFFFFFFu), 8u);
}

// With 71 slots, a stride of 71 would probe the same slot forever, since 71 mod 71 is 0. These
// four sizes therefore end up at 73.
TEST(HashVTableBuilding, SizesThatAreMultiplesOfTheStrideAreSkipped) {
  for (uint32_t size : {67u, 68u, 69u, 70u}) {
    HashVTable table(size);
    EXPECT_EQ(table.GetActSize(), 73u) << size;
  }
}

TEST(HashVTableBuilding, DeleteKeepsProbeChainsIntact) {
  // 101 slots: keys 5, 106 and 207 all start at slot 5 and chain by 71.
  HashVTable table(100);
  // Key 5 takes slot 5, 106 moves on to slot 76, and 207 goes past both to (76 + 71) mod 101 = 46.
  table.Insert(5, 50);
  table.Insert(106, 60);
  table.Insert(207, 70);
  // Delete also compares the value: 51 against the stored 50 gives 2, while an unknown key gives
  // 3. Repeating a successful delete gives 0 again but must not lower the count twice.
  EXPECT_EQ(table.Delete(5, 51), 2);
  EXPECT_EQ(table.Delete(9, 0), 3);
  EXPECT_EQ(table.Delete(5, 50), 0);
  EXPECT_EQ(table.Delete(5, 50), 0);
  EXPECT_EQ(table.GetFilled(), 2u);
  EXPECT_EQ(table.Search(5), 0u);
  EXPECT_EQ(table.Search(207), 71u);
  // A key behind the deleted slot is found, not stored a second time.
  EXPECT_EQ(table.Insert(106, 61), 0);
  EXPECT_EQ(table.GetFilled(), 2u);
  EXPECT_EQ(table.Insert(5, 52), 3);
  EXPECT_EQ(table.Search(5), 53u);
}

TEST(HashVTableFixed, ListsAnswerLikeTheSlots) {
  std::mt19937 rng(3);
  HashVTable table(100);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t k = rng();
    // Repeated random keys return 0 and are left out, so the number of keys can be compared with
    // the key list.
    if (table.Insert(k, i) > 0) keys.push_back(k);
  }
  keys.push_back(0xFFFFFFFFu);
  table.Insert(0xFFFFFFFFu, 4000);
  std::vector<uint32_t> before;
  for (uint32_t k : keys) before.push_back(table.Search(k));
  EXPECT_EQ(table.CreateIndLists(), 0u);
  EXPECT_EQ(table.CreateIndLists(), 1u);
  EXPECT_FALSE(table.IsEmpty());
  const std::vector<uint32_t> sortedKeys = Keys(table);
  EXPECT_TRUE(std::is_sorted(sortedKeys.begin(), sortedKeys.end()));
  EXPECT_EQ(sortedKeys.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.Search(keys[i]), before[i]);
  // A table in list form refuses deletes with 4; an Insert, by contrast, converts it first.
  EXPECT_EQ(table.Delete(keys[0], 0), 4);

  // Inserting turns it back into slots with every entry, 0xFFFFFFFF too.
  EXPECT_GT(table.Insert(12345, 1), 0);
  EXPECT_FALSE(table.IsFixed());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.Search(keys[i]), before[i]) << i;
  EXPECT_EQ(table.Search(12345), 2u);
}

TEST(HashVTableStream, SectionBytes) {
  HashVTable table(100);
  // The keys go in out of order so that the expected bytes show them sorted, with each value moved
  // along with its key.
  table.Insert(30, 2);
  table.Insert(10, 0);
  table.Insert(20, 1);
  std::ostringstream out;
  table.Save(&out);
  EXPECT_TRUE(table.IsFixed());
  // The version and the non-empty byte come first, then a block holding 101 slots, 3 entries and
  // stride 71, then the four-byte fixed flag. The key list's header carries its count in the low
  // bits. Explicit lengths keep the zero bytes that would otherwise end a literal.
  const std::string expected = U32s({1}) + std::string("\x01", 1) +
                               U32s({0xFFFFFFFEu, 101, 0, 3, 71}) + std::string("\x01\x00\x00\x00", 4) +
                               U32s({0x80000003u, 10, 20, 30}) + U32s({3, 0, 1, 2});
  EXPECT_EQ(out.str(), expected);

  HashVTable empty(100);
  std::ostringstream none;
  EXPECT_EQ(CodeOf([&] { empty.Save(&none); }), 507);
}

TEST(HashVTableStream, MemoryAndDiskModeGiveTheSameAnswers) {
  HashVTable table(100);
  std::mt19937 rng(11);
  std::vector<uint32_t> probe = {0xFFFFFFFBu, 0xFFFFFFFDu, 0, 1};
  table.Insert(0xFFFFFFFBu, 77);
  for (uint32_t i = 0; i < 5000; ++i) {
    const uint32_t k = rng();
    table.Insert(k, i);
    probe.push_back(k);
    // The neighbour of a random key is usually absent, so misses are compared as well as hits.
    probe.push_back(k + 1);
  }
  std::stringstream stream;
  // The section starts at offset 4, so a disk table that counted its positions from the start of
  // the stream would read the wrong bytes.
  stream << "lead";
  table.Save(&stream);
  const std::string saved = stream.str();

  stream.seekg(4);
  HashVTable memory(&stream, false);
  const auto memoryEnd = stream.tellg();
  stream.seekg(4);
  HashVTable disk(&stream, true);
  // Both modes must leave the stream just behind the section, or a section stored after it could
  // not be loaded next.
  EXPECT_EQ(stream.tellg(), memoryEnd);
  EXPECT_EQ(static_cast<size_t>(memoryEnd), saved.size());
  EXPECT_EQ(disk.GetFilled(), table.GetFilled());
  for (uint32_t k : probe) {
    const uint32_t expected = table.Search(k);
    ASSERT_EQ(memory.Search(k), expected) << k;
    ASSERT_EQ(disk.Search(&stream, k), expected) << k;
    ASSERT_EQ(memory.Search(&stream, k), expected) << k;
  }
  EXPECT_EQ(disk.Search(&stream, 0xFFFFFFFDu), 78u);
  EXPECT_EQ(Keys(disk, &stream), Keys(memory));

  std::ostringstream again;
  memory.Save(&again);
  EXPECT_EQ(again.str(), saved.substr(4));
  std::ostringstream fromDisk;
  EXPECT_EQ(CodeOf([&] { disk.Save(&fromDisk); }), 508);
  EXPECT_EQ(CodeOf([&] { disk.Insert(1, 1); }), 508);
}

TEST(HashVTableStream, EmptySectionLoadsAnEmptyTable) {
  // A zero non-empty byte ends the section. The loaded table has no slots at all, so the Insert
  // below has to create them first.
  std::istringstream in(U32s({1}) + std::string(1, '\0'));
  HashVTable table(&in, false);
  EXPECT_EQ(table.GetFilled(), 0u);
  EXPECT_EQ(table.GetActSize(), 0u);
  EXPECT_EQ(table.Search(5), 0u);
  EXPECT_EQ(table.Insert(5, 3), 1);
  EXPECT_EQ(table.Search(5), 4u);
}

TEST(HashVTableStream, DamagedSectionsAreRefused) {
  const std::string block = U32s({0xFFFFFFFEu, 101, 0, 2, 71});
  const std::string lists = U32s({0x80000002u, 10, 20}) + U32s({2, 0, 1});
  struct Row {
    const char* name;
    std::string bytes;
    int32_t code;
  };
  // Each row breaks one thing in an otherwise plausible section; for example, a count of 3 over
  // lists of two elements gives 507, while a block cut to 7 bytes gives 502.
  const Row rows[] = {
      {"newer version", U32s({2}) + std::string("\x01", 1), 503},
      {"not fixed", U32s({1}) + "\x01" + block + std::string(4, '\0') + lists, 507},
      {"other stride", U32s({1}) + "\x01" + U32s({0xFFFFFFFEu, 101, 0, 2, 0}) +
                           std::string("\x01\x00\x00\x00", 4) + lists, 507},
      {"lists shorter than the count", U32s({1}) + "\x01" + U32s({0xFFFFFFFEu, 101, 0, 3, 71}) +
                                           std::string("\x01\x00\x00\x00", 4) + lists, 507},
      {"block cut short", U32s({1}) + "\x01" + block.substr(0, 7), 502},
      {"version cut short", std::string("\x01\x00", 2), 2004},
      {"non-empty byte neither 0 nor 1", U32s({1}) + "\x02", 507},
      {"fixed flag neither 0 nor 1", U32s({1}) + "\x01" + block +
                                         std::string("\x02\x00\x00\x00", 4) + lists, 507},
  };
  for (const Row& r : rows) {
    for (bool diskMode : {false, true}) {
      std::istringstream in(r.bytes);
      EXPECT_EQ(CodeOf([&] { HashVTable t(&in, diskMode); }), r.code) << r.name << diskMode;
    }
  }
  // The block promises 2 entries, but the key list's header says 0 and the stream ends there,
  // before a value list.
  std::istringstream emptyList(U32s({1}) + "\x01" + block + std::string("\x01\x00\x00\x00", 4) +
                               U32s({0}));
  EXPECT_EQ(CodeOf([&] { HashVTable t(&emptyList, true); }), 502);
}

}  // namespace
}  // namespace Pelk::Sorv2
