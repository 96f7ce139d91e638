/*
 * Builds stores of occurrence lists, fixes, saves and reloads them, and checks that the lists read
 * back as expected in the building, fixed and disk states. BuildExample and BuildRandom fill a
 * store, Saved turns it into bytes, and ReadAll brings its lists back for comparison. A store
 * moves one way: lists are created and appended to, then fixed, after which it takes no more. A
 * disk-state store reads its lists through the stream it was loaded from, so that stream must
 * outlive it. Further tests pin down the byte layout, the growth of the node array, and what
 * failed writes and damaged sections raise.
 */
#include "pelk/sorv2/storage/field_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "test_support/failing_stream.h"

namespace Pelk::Sorv2 {
namespace {

using Lists = std::vector<std::vector<uint32_t>>;

// Reads every list through the memory form (or the stream form when `in`
// is given) and releases what GetList handed out.
Lists ReadAll(const FieldStore& fs, std::istream* in = nullptr) {
  Lists out;
  for (uint32_t t = 0; t < fs.GetSize(); ++t) {
    uint32_t count = 0;
    unsigned char err = 0;
    RWIndex_t* list = in ? fs.GetList(in, t, &count, &err) : fs.GetList(t, &count, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NE(list, nullptr);
    // A null list cannot be copied, so reading stops here; the shortened result then fails the
    // caller's comparison too.
    if (list == nullptr) return out;
    out.emplace_back(list, list + count);
    // Released only after the copy is made. The text ID goes along because a one-element list
    // points into the store and must not be freed.
    fs.ReleaseList(list, t);
  }
  return out;
}

// The occurrences of the example: string A at 0, 2 and 512, string B at 1.
void BuildExample(FieldStore& fs) {
  unsigned char err = 0;
  // Creating a list returns the number of lists so far, while inserting returns the new length of
  // that list, here 2 and then 3.
  EXPECT_EQ(fs.CreateNewList(0), 1u);
  EXPECT_EQ(fs.CreateNewList(1), 2u);
  EXPECT_EQ(fs.InsertInList(0, 2, &err), 2u);
  EXPECT_EQ(fs.InsertInList(0, 512, &err), 3u);
  EXPECT_EQ(err, 0);
}

// A store built as a module builds it: occurrences in increasing RWIndex_t
// order, each either a new string or a repeat of a known one (Zipf-like, so
// that some lists are long and most have one element).
Lists BuildRandom(FieldStore& fs, uint32_t occurrences, uint32_t seed) {
  // A fixed seed gives the same store on every run, as the standard defines the sequence of
  // mt19937.
  std::mt19937 rng(seed);
  Lists expected;
  unsigned char err = 0;
  for (uint32_t rw = 0; rw < occurrences; ++rw) {
    // The first occurrence has no list to repeat and so creates one; after that about two in three
    // are repeats.
    const bool repeat = !expected.empty() && rng() % 3 != 0;
    if (repeat) {
      const uint32_t pick = rng() % expected.size();
      // Squaring favours low IDs and stays below the size: with 10 lists, pick 5 gives 25 / 10 = 2
      // and pick 9 gives 81 / 10 = 8. The product is 32 bits wide, so there must be no more than
      // 65536 lists.
      const uint32_t t = static_cast<uint32_t>(pick * pick / expected.size());
      expected[t].push_back(rw);
      EXPECT_EQ(fs.InsertInList(t, rw, &err), expected[t].size());
    } else {
      expected.push_back({rw});
      EXPECT_EQ(fs.CreateNewList(rw), expected.size());
    }
  }
  EXPECT_EQ(err, 0);
  return expected;
}

std::string Saved(FieldStore& fs) {
  std::ostringstream out;
  fs.Save(&out);
  return out.str();
}

TEST(FieldStoreTest, ExampleWhileBuilding) {
  FieldStore fs(100);
  BuildExample(fs);
  EXPECT_EQ(fs.GetFixed(), FieldStore::kBuilding);
  // Four occurrences take three nodes, because the only occurrence of string B needs none. The
  // capacity is 1024 although 100 was asked for.
  EXPECT_EQ(fs.GetChunkOffs(), 3u);
  EXPECT_EQ(fs.GetChunkCapacity(), 1024u);
  EXPECT_EQ(fs.GetListSize(0), 3u);
  EXPECT_EQ(fs.GetListSize(1), 1u);
  EXPECT_EQ(ReadAll(fs), (Lists{{0, 2, 512}, {1}}));
}

TEST(FieldStoreTest, ExampleAfterFixation) {
  FieldStore fs(100);
  BuildExample(fs);
  EXPECT_FALSE(fs.Fixate());
  EXPECT_EQ(fs.GetFixed(), FieldStore::kFixed);
  EXPECT_EQ(fs.GetChunkOffs(), 3u);
  // Fixing drops the spare room: the capacity falls from 1024 to the three elements of string A.
  EXPECT_EQ(fs.GetChunkCapacity(), 3u);

  uint32_t count = 0;
  unsigned char err = 0;
  RWIndex_t* a = fs.GetList(0, &count, &err);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<uint32_t>(a, a + 3), (std::vector<uint32_t>{0, 2, 512}));
  fs.ReleaseList(a, 0);

  // A one-element list points into the store; releasing it frees nothing
  // (the sanitizer build would report a bad free), and it stays readable.
  RWIndex_t* b = fs.GetList(1, &count, &err);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*b, 1u);
  fs.ReleaseList(b, 1);
  EXPECT_EQ(*fs.GetList(1, &count, &err), 1u);
  EXPECT_EQ(err, 0);

  // The fixed section: list count, state byte, capacity, then each list as
  // a shared-array list (size | ExtMem | Fixed | Sorted) with its elements.
  std::string expected;
  auto put = [&expected](uint32_t v) {
    // Writes the lowest byte first, so 512 becomes the bytes 0, 2, 0, 0.
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(2);
  expected.push_back(1);
  // The low bits of each list header hold the size: 0xB0000003 precedes three elements and
  // 0xB0000001 precedes one. With the count and the state byte the section is 4 + 1 + 7 * 4 = 33
  // bytes long.
  for (uint32_t v : {3u, 0xB0000003u, 0u, 2u, 512u, 0xB0000001u, 1u}) put(v);
  EXPECT_EQ(Saved(fs), expected);
}

TEST(FieldStoreTest, OnlySingleOccurrencesNeedNoChunk) {
  FieldStore fs(100);
  for (uint32_t rw = 0; rw < 5; ++rw) fs.CreateNewList(rw * 512);
  EXPECT_FALSE(fs.Fixate());
  EXPECT_EQ(fs.GetFixed(), FieldStore::kFixed);
  EXPECT_EQ(fs.GetChunkCapacity(), 0u);
  EXPECT_EQ(ReadAll(fs), (Lists{{0}, {512}, {1024}, {1536}, {2048}}));

  std::istringstream in(Saved(fs));
  FieldStore loaded(&in, false);
  EXPECT_EQ(loaded.GetFixed(), FieldStore::kFixed);
  EXPECT_EQ(ReadAll(loaded), ReadAll(fs));
}

TEST(FieldStoreTest, FixedListsAreReadInPlaceOnlyWhenFixedInMemory) {
  FieldStore fs(100);
  const Lists expected = BuildRandom(fs, 3000, 5);
  // An empty span means the list cannot be read in place; it cannot be mistaken for a real list,
  // since every list is created with one occurrence.
  EXPECT_TRUE(fs.GetFixedList(0).empty());
  fs.Fixate();
  for (uint32_t t = 0; t < fs.GetSize(); ++t) {
    const std::span<const RWIndex_t> list = fs.GetFixedList(t);
    ASSERT_EQ(std::vector<uint32_t>(list.begin(), list.end()), expected[t]) << "text ID " << t;
  }

  std::istringstream loadedIn(Saved(fs));
  FieldStore loaded(&loadedIn, false);
  const std::span<const RWIndex_t> list = loaded.GetFixedList(0);
  EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), expected[0]);
  std::istringstream diskIn(Saved(fs));
  FieldStore disk(&diskIn, true);
  EXPECT_TRUE(disk.GetFixedList(0).empty());
}

// A fixed store in memory of many short lists, after fixation and after a
// load, holds each list of 2 to 16 elements within one 64-byte line, and
// saves what it loaded.
TEST(FieldStoreTest, ShortFixedListsLieWithinOneLine) {
  FieldStore fs(100);
  const Lists expected = BuildRandom(fs, 20000, 9);
  fs.Fixate();
  std::istringstream in(Saved(fs));
  FieldStore loaded(&in, false);
  // Where the lists are placed in memory must not show in the saved bytes.
  EXPECT_EQ(Saved(loaded), Saved(fs));
  EXPECT_EQ(loaded.GetChunkOffs(), fs.GetChunkOffs());

  // Dividing the address by 64 numbers the line. A list of three 4-byte elements starting at byte
  // 56 of a line would have its last one at byte 64, in the next line, and fail the check below.
  const auto line = [](const RWIndex_t* p) { return reinterpret_cast<uintptr_t>(p) / 64; };
  for (const FieldStore* store : {&fs, &loaded}) {
    size_t shortLists = 0, longLists = 0;
    for (uint32_t t = 0; t < store->GetSize(); ++t) {
      const std::span<const RWIndex_t> list = store->GetFixedList(t);
      ASSERT_EQ(std::vector<uint32_t>(list.begin(), list.end()), expected[t]) << "text ID " << t;
      if (list.size() < 2) continue;
      if (list.size() > 16) {
        ++longLists;
        continue;
      }
      ++shortLists;
      EXPECT_EQ(line(list.data()), line(list.data() + list.size() - 1)) << "text ID " << t;
    }
    // These two counts make sure the random store really held enough lists of both kinds for the
    // loop to mean something.
    EXPECT_GT(shortLists, 100u);
    EXPECT_GT(longLists, 10u);
  }

  // Where long lists hold nearly every element, the lists stay in text-ID
  // order.
  FieldStore few(100);
  RWIndex_t rw = 0;
  for (uint32_t t = 0; t < 3; ++t) few.CreateNewList(rw++);
  for (uint32_t k = 0; k < 2; ++k) few.Append(0, rw++);
  for (uint32_t k = 0; k < 200; ++k) {
    few.Append(1, rw++);
    few.Append(2, rw++);
  }
  few.Fixate();
  // List 0 holds 0, 3 and 4, so list 1 starts three elements after it; list 1 holds 1 + 200 = 201,
  // which gives the start of list 2.
  EXPECT_EQ(few.GetFixedList(1).data(), few.GetFixedList(0).data() + 3);
  EXPECT_EQ(few.GetFixedList(2).data(), few.GetFixedList(1).data() + 201);
}

TEST(FieldStoreTest, FixedStoreRefusesGrowth) {
  FieldStore fs(100);
  BuildExample(fs);
  fs.Fixate();
  unsigned char err = 0;
  EXPECT_EQ(fs.InsertInList(1, 1024, &err), 0u);
  EXPECT_EQ(err, 1);
  // A fixed store creates nothing and returns the unchanged number of lists, 2, where a building
  // store would give 3. There is no error byte to ask here.
  EXPECT_EQ(fs.CreateNewList(1024), 2u);
  EXPECT_EQ(ReadAll(fs), (Lists{{0, 2, 512}, {1}}));
  EXPECT_FALSE(fs.Fixate());  // already fixed: nothing to do
}

TEST(FieldStoreTest, StoreWithoutNodeArray) {
  FieldStore fs;
  EXPECT_EQ(fs.CreateNewList(7), 1u);
  unsigned char err = 0;
  EXPECT_EQ(fs.InsertInList(0, 8, &err), 0u);
  EXPECT_EQ(err, 1);
  try {
    fs.Fixate();
    FAIL() << "Fixate without a node array must raise";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 508);
  }
}

TEST(FieldStoreTest, NodeArrayDoubles) {
  FieldStore fs(100);
  unsigned char err = 0;
  fs.CreateNewList(0);
  // The created list and 1022 insertions make 1023 nodes. The next insertion brings the count to
  // 1024 and the capacity doubles at once, not only when a further node is needed.
  for (uint32_t rw = 1; rw < 1023; ++rw) fs.InsertInList(0, rw, &err);
  EXPECT_EQ(fs.GetChunkOffs(), 1023u);
  EXPECT_EQ(fs.GetChunkCapacity(), 1024u);
  fs.InsertInList(0, 1023, &err);
  EXPECT_EQ(fs.GetChunkOffs(), 1024u);
  EXPECT_EQ(fs.GetChunkCapacity(), 2048u);
  EXPECT_EQ(err, 0);
}

TEST(FieldStoreTest, InterleavedListsKeepAppendOrder) {
  FieldStore fs(100);
  const Lists expected = BuildRandom(fs, 5000, 1);
  // Makes sure the node array has grown while the lists were interleaved, so that the comparison
  // covers lists whose nodes were carried over.
  ASSERT_GT(fs.GetChunkOffs(), 2048u);
  EXPECT_EQ(ReadAll(fs), expected);

  EXPECT_FALSE(fs.Fixate());
  EXPECT_EQ(fs.GetChunkCapacity(), fs.GetChunkOffs());
  EXPECT_EQ(ReadAll(fs), expected);
}

TEST(FieldStoreTest, FixationSortsListsAppendedOutOfOrder) {
  FieldStore fs(100);
  unsigned char err = 0;
  // The list begins with its largest value. A building store accepts this order, and Fixate sorts
  // it to 5, 513, 900.
  fs.CreateNewList(900);
  fs.InsertInList(0, 5, &err);
  fs.InsertInList(0, 513, &err);
  fs.Fixate();
  EXPECT_EQ(ReadAll(fs), (Lists{{5, 513, 900}}));
}

TEST(FieldStoreTest, FixedSectionLoadsInBothModes) {
  FieldStore fs(100);
  const Lists expected = BuildRandom(fs, 3000, 2);
  fs.Fixate();
  // The section lies inside a longer stream, as in a module file.
  const std::string section = "head" + Saved(fs) + "tail";

  std::istringstream memIn(section);
  memIn.seekg(4);
  FieldStore mem(&memIn, false);
  EXPECT_EQ(mem.GetFixed(), FieldStore::kFixed);
  EXPECT_EQ(mem.GetChunkCapacity(), fs.GetChunkCapacity());
  EXPECT_EQ(ReadAll(mem), expected);
  EXPECT_EQ(Saved(mem), section.substr(4, section.size() - 8));

  std::istringstream diskIn(section);
  diskIn.seekg(4);
  FieldStore disk(&diskIn, true);
  // Loading must end right behind the section, 4 bytes before the end of the stream, so that
  // whatever follows can be read next.
  EXPECT_EQ(static_cast<uint64_t>(diskIn.tellg()), section.size() - 4);
  EXPECT_EQ(disk.GetFixed(), FieldStore::kDisk);
  EXPECT_EQ(ReadAll(disk, &diskIn), expected);
  for (uint32_t t = 0; t < disk.GetSize(); ++t) EXPECT_EQ(disk.GetListSize(t), expected[t].size());

  // Each state answers only through its own form.
  uint32_t count = 0;
  unsigned char err = 0;
  EXPECT_EQ(disk.GetList(0, &count, &err), nullptr);
  EXPECT_EQ(err, 1);
  err = 0;
  EXPECT_EQ(mem.GetList(&memIn, 0, &count, &err), nullptr);
  EXPECT_EQ(err, 1);

  std::ostringstream out;
  try {
    disk.Save(&out);
    FAIL() << "a disk-state store must not be saved";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 507);
  }
  EXPECT_TRUE(out.str().empty());
}

TEST(FieldStoreTest, BuildingSectionLoadsAndKeepsGrowing) {
  FieldStore fs(100);
  Lists expected = BuildRandom(fs, 2500, 3);
  const std::string section = Saved(fs);

  std::istringstream in(section);
  FieldStore loaded(&in, false);
  EXPECT_EQ(loaded.GetFixed(), FieldStore::kBuilding);
  EXPECT_EQ(loaded.GetChunkOffs(), fs.GetChunkOffs());
  EXPECT_EQ(ReadAll(loaded), expected);
  // Leaves out the first nine bytes, laid out as in the fixed example: 4 for the list count, 1 for
  // the state and 4 for the capacity.
  EXPECT_EQ(Saved(loaded).substr(9), section.substr(9));  // lists as saved

  // A module saved while open goes on inserting after it is loaded.
  unsigned char err = 0;
  const uint32_t next = 2500;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t t = i % expected.size();
    // Occurrences go round the lists in turn and continue from 2500, above all those stored. Each
    // list thus stays ascending, and the sorting in Fixate leaves it equal to the expected one.
    expected[t].push_back(next + i);
    ASSERT_EQ(loaded.InsertInList(t, next + i, &err), expected[t].size());
  }
  EXPECT_EQ(ReadAll(loaded), expected);
  EXPECT_FALSE(loaded.Fixate());
  EXPECT_EQ(ReadAll(loaded), expected);

  std::istringstream diskIn(section);
  try {
    FieldStore disk(&diskIn, true);
    FAIL() << "a building section cannot be loaded in disk mode";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 508);
    EXPECT_EQ(e.GetErrorArg(), "we should not be in diskmode here");
  }
}

TEST(FieldStoreTest, EmptySectionLeavesStoreAsItWas) {
  FieldStore empty(100);
  // A store without lists saves just its 4-byte list count, with no state byte or capacity after
  // it.
  const std::string section = Saved(empty);
  EXPECT_EQ(section, std::string(4, '\0'));

  FieldStore fs(100);
  BuildExample(fs);
  std::istringstream in(section);
  fs.Load(&in, false);
  EXPECT_EQ(ReadAll(fs), (Lists{{0, 2, 512}, {1}}));
}

TEST(FieldStoreTest, EveryFailedWriteRaises) {
  FieldStore building(100);
  BuildExample(building);
  FieldStore fixed(100);
  BuildExample(fixed);
  fixed.Fixate();
  for (FieldStore* fs : {&building, &fixed}) {
    const size_t size = Saved(*fs).size();
    // Runs from 0 to size - 1, so the write is cut off at each byte of the section once; with room
    // for all of it Save would succeed.
    for (size_t room = 0; room < size; ++room) {
      FailingStream out(room);
      try {
        fs->Save(&out);
        FAIL() << "a write that fails after " << room << " bytes must raise";
      } catch (const SorvException& e) {
        EXPECT_EQ(e.GetErrorId(), 501);
      }
    }
  }
}

TEST(FieldStoreTest, UnknownStateIsRefused) {
  FieldStore fs(100);
  BuildExample(fs);
  std::string section = Saved(fs);
  // Byte 4 is the state, right after the 4-byte list count.
  section[4] = 3;
  std::istringstream in(section);
  try {
    FieldStore loaded(&in, false);
    FAIL() << "state 3 must be refused";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 507);
  }
}

// Damaged sections (cut short, or one bit flipped) either load, and then
// every list reads back, or raise the library's exception; never more.
TEST(FieldStoreTest, DamagedSectionsRaiseOrLoad) {
  FieldStore building(100);
  BuildRandom(building, 300, 4);
  const std::string buildingSection = Saved(building);
  FieldStore fixed(100);
  BuildRandom(fixed, 300, 5);
  fixed.Fixate();
  const std::string fixedSection = Saved(fixed);

  std::mt19937 rng(6);
  int loads = 0;
  int raises = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = round % 2 ? buildingSection : fixedSection;
    // Every third round cuts the section to a shorter length, possibly to nothing; the others flip
    // one bit of one byte.
    if (round % 3 == 0) {
      damaged.resize(rng() % damaged.size());
    } else {
      damaged[rng() % damaged.size()] ^= static_cast<char>(1u << (rng() % 8));
    }
    const bool diskMode = round % 4 == 1;
    std::istringstream in(damaged);
    try {
      FieldStore fs(&in, diskMode);
      for (uint32_t t = 0; t < fs.GetSize(); ++t) {
        uint32_t count = 0;
        unsigned char err = 0;
        RWIndex_t* list = diskMode ? fs.GetList(&in, t, &count, &err) : fs.GetList(t, &count, &err);
        fs.ReleaseList(list, t);
      }
      ++loads;
    } catch (const BaseException&) {
      ++raises;
    }
  }
  // Both outcomes must occur, or the rounds would have tested only one side.
  EXPECT_GT(loads, 0);
  EXPECT_GT(raises, 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
