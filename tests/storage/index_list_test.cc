/*
 * Checks IndexList in each of its storage forms: one slot inside the object, an own array, a
 * shared array, chained nodes, packed data and data left in a stream. The helpers fetch a list
 * through the GetList overload for its form, copy it and release it. Tests then append, search,
 * save and reload, and compare the forms with each other. Search positions count from 1 while
 * GetListElement indexes count from 0. Shared and node arrays belong to the caller, who also keeps
 * the index of the next free place.
 */
#include "pelk/sorv2/storage/index_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "storage/test_bytes.h"

namespace Pelk::Sorv2 {
namespace {

using testing::CodeOf;
using testing::U32s;

// The copy has to come before ReleaseList, which may free the elements. A null pointer gives an
// empty vector, so a failed read shows up as a mismatch with the expected values.
std::vector<uint32_t> Take(const IndexList& list, uint32_t* elements, uint32_t count) {
  std::vector<uint32_t> out;
  if (elements != nullptr) out.assign(elements, elements + count);
  list.ReleaseList(elements);
  return out;
}

std::vector<uint32_t> Own(const IndexList& list) {
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* elements = list.GetList(&count, &err);
  return Take(list, elements, count);
}

// Base is uint32_t for a shared array and sll for a node array; the pointer type selects the
// matching GetList overload.
template <class Base>
std::vector<uint32_t> In(const IndexList& list, const Base* base) {
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* elements = list.GetList(base, &count, &err);
  return Take(list, elements, count);
}

// For lists whose elements stayed in the stream; it must be the stream the list was loaded from.
std::vector<uint32_t> FromStream(const IndexList& list, std::istream* in) {
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* elements = list.GetList(in, &count, &err);
  return Take(list, elements, count);
}



TEST(IndexListOwnMemory, PushBackGrowsFromTheSlotToAnArray) {
  IndexList list;
  // The first value fits the slot, the second needs an array, and the ninth exceeds that array's
  // eight places, so both growth steps are covered.
  for (uint32_t v = 1; v <= 9; ++v) EXPECT_EQ(list.push_back(v), v);
  EXPECT_EQ(Own(list), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(sizeof(IndexList), 16u);
}

TEST(IndexListOwnMemory, ListsBuiltAtTheirSizeCanStillGrow) {
  // Arrays made by constructors and loaders have room for eight elements,
  // like the one push_back makes, so appending to them stays in bounds.
  const uint32_t src[3] = {4, 5, 6};
  IndexList built(src, 3, 0);
  IndexList zeroed(3, 0);
  std::istringstream in(U32s({3, 7, 8, 9}));
  // The cast selects the loader that reads into memory. A bare 0 would convert equally well to the
  // pointer that the disk loader takes, and the call would be ambiguous.
  IndexList loaded(&in, static_cast<unsigned char>(0));
  for (IndexList* list : {&built, &zeroed, &loaded}) {
    // Ten appends to three elements pass the eight-element mark at the sixth, so each array must
    // also be able to grow.
    for (uint32_t v = 10; v < 20; ++v) list->push_back(v);
    EXPECT_EQ(list->GetSize(), 13u);
    EXPECT_EQ(Own(*list).back(), 19u);
  }
}

TEST(IndexListOwnMemory, OneElementLivesInTheSlot) {
  IndexList list(1, 42);
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* slot = list.GetList(&count, &err);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(*slot, 42u);
  // GetList hands out the slot's own address here instead of a copy, so the pointer is valid no
  // longer than the list itself.
  EXPECT_EQ(slot, list.GetListPtr(&count));
  list.ReleaseList(slot);  // must not free the slot
  EXPECT_EQ(list.GetListElement(0, &err), 42u);
}

TEST(IndexListOwnMemory, MovingTransfersTheStorage) {
  const uint32_t src[4] = {1, 2, 3, 4};
  IndexList source(src, 4, 0);
  IndexList moved(std::move(source));
  // The source must give up its elements; if both objects kept the array, it would be freed twice.
  EXPECT_EQ(source.GetSize(), 0u);
  EXPECT_EQ(Own(moved), (std::vector<uint32_t>{1, 2, 3, 4}));
  std::vector<IndexList> lists;
  // Nothing is reserved, so the vector reallocates several times and relocates the lists it
  // already holds.
  for (uint32_t i = 0; i < 100; ++i) lists.emplace_back(src, 4, 0);
  EXPECT_EQ(Own(lists[57]), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(IndexListNodeArray, InterleavedListsReadBackInAppendOrder) {
  std::vector<sll> nodes(16);
  uint32_t next = 0;
  IndexList a;
  IndexList b;
  // Each append takes the next free node, whichever list it is for: a gets nodes 0, 1 and 4, and b
  // gets 2 and 3. Reading a must follow the links past b's nodes.
  a.push_back(5, nodes.data(), &next);
  a.push_back(7, nodes.data(), &next);
  b.push_back(1, nodes.data(), &next);
  b.push_back(3, nodes.data(), &next);
  a.push_back(9, nodes.data(), &next);
  EXPECT_EQ(next, 5u);

  unsigned char err = 0;
  EXPECT_EQ(In(a, nodes.data()), (std::vector<uint32_t>{5, 7, 9}));
  EXPECT_EQ(a.GetListElement(nodes.data(), 0, &err), 5u);
  EXPECT_EQ(a.GetListElement(nodes.data(), 2, &err), 9u);
  EXPECT_EQ(a.Search(7, nodes.data(), &err), 2u);

  std::ostringstream out;
  // Save returns false on success.
  EXPECT_FALSE(a.Save(&out, nodes.data()));
  EXPECT_EQ(out.str(), U32s({0x10000003, 5, 7, 9}));

  // Loaded into another node array, and into own memory (sorted there).
  std::vector<sll> other(8);
  // Loading starts at node 2 and uses nodes 2 to 4, so the index ends at 5, within the capacity of
  // 8.
  uint32_t otherNext = 2;
  std::istringstream in(out.str());
  IndexList reloaded(&in, other.data(), &otherNext, 8);
  EXPECT_EQ(otherNext, 5u);
  EXPECT_EQ(In(reloaded, other.data()),
            (std::vector<uint32_t>{5, 7, 9}));
  // The same node-form header loaded into own memory: the values 9, 5, 7 come back sorted, and the
  // external-memory flag is cleared.
  std::istringstream again(U32s({0x10000003, 9, 5, 7}));
  IndexList own(&again, static_cast<unsigned char>(0));
  EXPECT_EQ(Own(own), (std::vector<uint32_t>{5, 7, 9}));
  EXPECT_EQ(own.GetSorted(), 1u);
  EXPECT_EQ(own.GetExtMem(), 0u);
}

TEST(IndexListNodeArray, ArrayConstructorLinksNodesBackwards) {
  std::vector<sll> nodes(8);
  uint32_t next = 1;
  const uint32_t src[3] = {2, 4, 6};
  IndexList list(src, 3, 0, nodes.data(), &next);
  EXPECT_EQ(next, 4u);
  // The three values take nodes 1 to 3 and each node links to the one before it, so node 1 ends
  // the chain. Reads still have to return the values in source order.
  EXPECT_EQ(nodes[1].link, IndexList::kNoLink);
  EXPECT_EQ(nodes[3].link, 2u);
  unsigned char err = 0;
  EXPECT_EQ(list.GetListElement(nodes.data(), 1, &err), 4u);
  EXPECT_EQ(list.push_back(8, nodes.data(), &next), 4u);
  EXPECT_EQ(In(list, nodes.data()),
            (std::vector<uint32_t>{2, 4, 6, 8}));
}

TEST(IndexListSharedArray, ListsLieContiguouslyAndSaveAsFixed) {
  std::vector<uint32_t> chunk(16);
  uint32_t next = 0;
  const uint32_t first[3] = {10, 20, 30};
  IndexList a(first, 3, 0, chunk.data(), &next);
  IndexList b;
  // The three appends follow one another without an append to a in between, which keeps b's
  // elements adjacent at indexes 3 to 5.
  b.push_back(1, chunk.data(), &next);
  b.push_back(2, chunk.data(), &next);
  b.push_back(3, chunk.data(), &next);
  EXPECT_EQ(next, 6u);
  unsigned char err = 0;
  EXPECT_EQ(In(b, chunk.data()), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(a.Search(20, chunk.data(), &err), 2u);
  err = 0;
  // A missing key gives 0 here, while the own-memory search for 25 among the same three values
  // gives 2 with an error byte.
  EXPECT_EQ(a.Search(25, chunk.data(), &err), 0u);

  std::ostringstream out;
  EXPECT_FALSE(a.Save(&out, chunk.data()));
  EXPECT_EQ(out.str(), U32s({0xB0000003, 10, 20, 30}));
  std::vector<uint32_t> loadedChunk(4);
  uint32_t loadedNext = 1;
  std::istringstream in(out.str());
  IndexList loaded(&in, false, loadedChunk.data(), &loadedNext, 4);
  // Three elements placed from index 1 end exactly at the capacity of 4; with a capacity of 3
  // below, the same load must fail with 507.
  EXPECT_EQ(loadedNext, 4u);
  EXPECT_EQ(loaded.GetMSize(), 0xB0000003u);
  EXPECT_EQ(loaded.GetListElement(loadedChunk.data(), 2, &err), 30u);

  // The same list does not fit an array with room for three elements
  // behind index 1.
  std::istringstream tooBig(out.str());
  uint32_t at = 1;
  EXPECT_EQ(CodeOf([&] { IndexList l(&tooBig, false, loadedChunk.data(), &at, 3); }), 507);
}

TEST(IndexListSearch, HalvingSearchReportsWhereTheKeyWouldBe) {
  const uint32_t src[3] = {10, 20, 30};
  IndexList list(src, 3, 0);
  std::stringstream stream;
  list.Save(&stream);
  unsigned char loadErr = 0;
  // This list keeps reading from the stream, which therefore has to outlive it.
  IndexList disk(&stream, &loadErr);
  struct Row {
    uint32_t key;
    uint32_t own;        // own-memory result
    unsigned char err;   // its error byte
    uint32_t fromDisk;   // stream-form result
    bool range;
    uint32_t first, last;
  };
  // Own memory reports a miss through the error byte: 3 below the first element, 4 above the last,
  // 5 in between. Key 25 gives position 2, the last smaller element, where the stream form gives
  // 0. Ranges are half open and count from 0: 20 gives 1 to 2, and 25 gives the empty range 2 to
  // 2, its insertion point.
  const Row rows[] = {
      {5, 1, 3, 0, false, 0, 0},  {10, 1, 0, 1, true, 0, 1}, {20, 2, 0, 2, true, 1, 2},
      {25, 2, 5, 0, true, 2, 2},  {30, 3, 0, 3, true, 2, 3}, {31, 1, 4, 0, false, 0, 0},
  };
  for (const Row& r : rows) {
    unsigned char err = 0;
    EXPECT_EQ(list.Search(r.key, &err), r.own) << r.key;
    EXPECT_EQ(err, r.err) << r.key;
    err = 0;
    EXPECT_EQ(disk.Search(&stream, r.key, &err), r.fromDisk) << r.key;
    uint32_t first = 99, last = 99;
    EXPECT_EQ(list.SearchRange(r.key, &first, &last), r.range) << r.key;
    if (r.range) {
      EXPECT_EQ(first, r.first) << r.key;
      EXPECT_EQ(last, r.last) << r.key;
    }
  }
  const uint32_t unsorted[4] = {7, 3, 9, 3};
  IndexList plain(unsorted, 4, 0);
  unsigned char err = 0;
  // Without sorted order the first match wins: 3 stands at positions 2 and 4, and the result is 2.
  EXPECT_EQ(plain.Search(3, &err), 2u);
  EXPECT_EQ(plain.Search(4, &err), 0u);
  uint32_t first = 0, last = 0;
  // A range needs sorted elements, so this call fails although the key is present twice. Sort
  // returns false on success.
  EXPECT_FALSE(plain.SearchRange(3, &first, &last));
  EXPECT_FALSE(plain.Sort());
  EXPECT_EQ(Own(plain), (std::vector<uint32_t>{3, 3, 7, 9}));
}

TEST(IndexListPacking, OnlyListsOfSeventeenOrMoreArePacked) {
  std::vector<uint32_t> sixteen(16);
  std::iota(sixteen.begin(), sixteen.end(), 1000);
  IndexList small(sixteen.data(), 16, 1);
  EXPECT_EQ(small.GetCompressed(), 0u);
  // Sixteen elements stay plain even when packing is asked for; Compress returns 1 and leaves them
  // unchanged.
  EXPECT_EQ(small.Compress(1), 1u);
  EXPECT_EQ(Own(small), sixteen);

  std::vector<uint32_t> keys(500);
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = 3 * i * i + 11;
  IndexList packed(keys.data(), 500, 1);
  ASSERT_EQ(packed.GetCompressed(), 1u);
  EXPECT_EQ(packed.GetFixed(), 1u);
  EXPECT_EQ(packed.GetSorted(), 1u);
  EXPECT_EQ(Own(packed), keys);
  unsigned char err = 0;
  // Index 321 holds 3 * 321 * 321 + 11 = 309134, and the one-based position is 322.
  EXPECT_EQ(packed.Search(keys[321], &err), 322u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(packed.GetListElement(499, &err), keys[499]);
  uint32_t count = 0;
  // Packed data has no plain array to point to and cannot be appended to, hence the null pointer
  // and the 0. Decompress returns 0 when it unpacks and 2 when the list is already plain.
  EXPECT_EQ(packed.GetListPtr(&count), nullptr);
  EXPECT_EQ(packed.push_back(1), 0u);
  EXPECT_EQ(packed.Decompress(), 0u);
  EXPECT_EQ(packed.GetCompressed(), 0u);
  EXPECT_EQ(Own(packed), keys);
  EXPECT_EQ(packed.Decompress(), 2u);
}

TEST(IndexListPacking, PackedSearchAnswersLikeThePlainList) {
  // Packed sorted lists are searched block by block through their
  // checkpoints; position and error byte must match the plain list's.
  std::vector<uint32_t> values;
  // The step after index 500 jumps from 5002 to 105010, so the gaps within the list differ greatly
  // in size.
  for (uint32_t i = 0; i < 1000; ++i) values.push_back(10 * i + (i % 3) + (i > 500 ? 100000 : 0));
  // With 106990 at indexes 699 and 700, both forms must also agree on which of the two equal
  // elements they report.
  values[700] = values[699];  // one repeated value
  IndexList plain(values.data(), 1000, 0);
  plain.Decompress();
  IndexList packed(values.data(), 1000, 1);
  ASSERT_EQ(plain.GetCompressed(), 0u);
  ASSERT_EQ(packed.GetCompressed(), 1u);
  std::stringstream stream;
  // Both lists share one stream, so each disk list must find its own section whatever the other
  // one read last.
  plain.Save(&stream);
  packed.Save(&stream);
  unsigned char err = 0;
  IndexList plainDisk(&stream, &err);
  IndexList packedDisk(&stream, &err);
  std::vector<uint32_t> keys = {0, 1, 0xFFFFFFFFu};
  for (uint32_t v : values) {
    keys.push_back(v);
    keys.push_back(v + 1);
    // For the value 0 this wraps around to 0xFFFFFFFF, which is a valid key above every element.
    keys.push_back(v - 1);
  }
  for (uint32_t key : keys) {
    unsigned char plainErr = 0, packedErr = 0;
    const uint32_t expected = plain.Search(key, &plainErr);
    ASSERT_EQ(packed.Search(key, &packedErr), expected) << key;
    ASSERT_EQ(packedErr, plainErr) << key;
    plainErr = packedErr = 0;
    const uint32_t expectedDisk = plainDisk.Search(&stream, key, &plainErr);
    ASSERT_EQ(packedDisk.Search(&stream, key, &packedErr), expectedDisk) << key;
    ASSERT_EQ(packedErr, plainErr) << key;
  }
}

// A small, a plain and a packed list of each order, saved one after the
// other, must load to the same answers in memory and in disk mode.
TEST(IndexListStream, MemoryAndDiskModeGiveTheSameAnswers) {
  std::vector<std::vector<uint32_t>> contents = {{77}, {5, 3, 9}, {}, {}, {}};
  for (uint32_t i = 0; i < 200; ++i) contents[2].push_back(1000 + 7 * i);
  for (uint32_t i = 0; i < 200; ++i) contents[3].push_back((i * 7919) % 251);
  for (uint32_t i = 0; i < 40; ++i) contents[4].push_back(i * 100000);
  std::stringstream stream;
  // An empty list is saved first, so loaded list i corresponds to contents[i - 1].
  IndexList().Save(&stream);
  for (const auto& c : contents) IndexList(c.data(), static_cast<uint32_t>(c.size()), 1).Save(&stream);
  const std::streamoff end = static_cast<std::streamoff>(stream.str().size());

  std::vector<IndexList> memory;
  std::vector<IndexList> disk;
  for (bool diskMode : {false, true}) {
    // The first pass reads to the end of the stream, so its state is reset before the second pass
    // rewinds it.
    stream.clear();
    stream.seekg(0);
    for (size_t i = 0; i <= contents.size(); ++i) {
      unsigned char err = 0;
      if (diskMode) {
        disk.emplace_back(&stream, &err);
        // The disk loader reports the empty list with error byte 1, not with an exception.
        EXPECT_EQ(err, i == 0 ? 1 : 0);
      } else {
        memory.emplace_back(&stream, static_cast<unsigned char>(1));
      }
    }
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), end);
  }
  EXPECT_EQ(memory[0].GetSize(), 0u);
  EXPECT_EQ(memory[3].GetCompressed(), 1u);
  EXPECT_EQ(disk[3].GetCompressed(), 1u);
  for (size_t i = 1; i <= contents.size(); ++i) {
    const auto& c = contents[i - 1];
    EXPECT_EQ(Own(memory[i]), c);
    EXPECT_EQ(FromStream(disk[i], &stream), c);
    for (uint32_t j = 0; j < c.size(); ++j) {
      unsigned char err = 0;
      ASSERT_EQ(disk[i].GetListElement(&stream, j, &err), c[j]) << i << " " << j;
      ASSERT_EQ(memory[i].GetListElement(j, &err), c[j]);
      if (memory[i].GetSorted()) {
        // The sorted lists here have no repeated values, so element j must be found at exactly j +
        // 1.
        ASSERT_EQ(disk[i].Search(&stream, c[j], &err), j + 1);
      }
    }
  }
}

TEST(IndexListErrors, ElementReadersTagTheirForm) {
  std::vector<uint32_t> chunk(4);
  std::vector<sll> nodes(4);
  uint32_t next = 0;
  const uint32_t src[2] = {1, 2};
  IndexList own(src, 2, 0);
  IndexList shared(src, 2, 0, chunk.data(), &next);
  // The node array is separate from the shared one, so its free index starts again at 0.
  next = 0;
  IndexList chained(src, 2, 0, nodes.data(), &next);
  std::stringstream stream;
  own.Save(&stream);
  unsigned char err = 0;
  IndexList disk(&stream, &err);
  // Joins the error number and its argument into one string. A call that does not throw gives an
  // empty string and so fails the comparison.
  auto tagOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const BaseException& e) {
      return std::to_string(e.GetErrorId()) + e.GetErrorArg();
    }
    return "";
  };
  EXPECT_EQ(tagOf([&] { own.GetListElement(2, &err); }), "8[364]");
  EXPECT_EQ(tagOf([&] { shared.GetListElement(chunk.data(), 2, &err); }), "8[365]");
  EXPECT_EQ(tagOf([&] { chained.GetListElement(nodes.data(), 5, &err); }), "8[366]");
  EXPECT_EQ(tagOf([&] { disk.GetListElement(&stream, 2, &err); }), "8[367]");
  EXPECT_EQ(err, 1);
  uint32_t count = 0;
  err = 0;
  // Asking with the wrong overload for a list's form gives a null pointer and an error byte
  // instead of an exception: 22 for a shared list without its base, 1 for an own list with one.
  EXPECT_EQ(shared.GetList(&count, &err), nullptr);
  EXPECT_EQ(err, 22);
  err = 0;
  EXPECT_EQ(own.GetList(chunk.data(), &count, &err), nullptr);
  EXPECT_EQ(err, 1);
}

TEST(IndexListErrors, DamagedHeadersAreRefused) {
  struct Row {
    const char* name;
    std::string bytes;
    int loader;  // 0 memory, 1 disk, 2 shared array, 3 node array
    int32_t code;
  };
  // The low header bits hold the count and the high bits the flags, so 0x10000005 asks for five
  // nodes where four exist, and 0x40000001 marks a single element as packed, although packing
  // starts at seventeen.
  const Row rows[] = {
      {"size 0 with flags, memory", U32s({0x80000000}), 0, 507},
      {"size 0 with flags, disk", U32s({0x20000000}), 1, 507},
      {"empty list into a shared array", U32s({0}), 2, 507},
      {"sorted list into a node array", U32s({0x90000002, 1, 2}), 3, 508},
      {"node list beyond the node array", U32s({0x10000005, 1, 2, 3, 4, 5}), 3, 507},
      {"packed header of one element", U32s({0x40000001, 0}), 0, 507},
      {"elements cut short", U32s({3, 1, 2}), 0, 502},
      {"disk elements cut short", U32s({3, 1, 2}), 1, 502},
      {"header cut short", std::string("\x03\x00", 2), 0, 502},
  };
  for (const Row& r : rows) {
    std::istringstream in(r.bytes);
    // Fresh arrays and a zero index for each row keep a partly finished load from affecting the
    // next one.
    std::vector<uint32_t> chunk(4);
    std::vector<sll> nodes(4);
    uint32_t next = 0;
    unsigned char err = 0;
    const int32_t code = CodeOf([&] {
      switch (r.loader) {
        case 0: IndexList(&in, static_cast<unsigned char>(0)); break;
        case 1: IndexList(&in, &err); break;
        case 2: IndexList(&in, false, chunk.data(), &next, 4); break;
        default: IndexList(&in, nodes.data(), &next, 4); break;
      }
    });
    EXPECT_EQ(code, r.code) << r.name;
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
