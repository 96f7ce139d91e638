/*
 * Tests the packed integer list BitPipes from three sides: which inputs it refuses, which bytes
 * Save writes, and whether values come back unchanged. A list is packed by the constructor,
 * written by Save and read again by the stream constructor, either into memory or in disk mode,
 * where the data stays in the stream and the calls that read values need that stream. The Unpacked
 * helpers hide this difference, so one expected vector serves both modes. CodeLists supplies the
 * inputs for the round trip, while the layout tests compare with sections built by hand.
 */
#include "pelk/sorv2/storage/bit_pipes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"

namespace Pelk::Sorv2 {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Appends x with the low byte first, the order of the saved words: 0xC0000064 becomes 64 00 00 C0.
void AppendU32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// GetList hands over a buffer that the caller must release with std::free, so the values are
// copied into a vector before the release.
std::vector<uint32_t> Unpacked(const BitPipes& bp) {
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* list = bp.GetList(&count, &err);
  EXPECT_EQ(err, 0);
  std::vector<uint32_t> out(list, list + count);
  std::free(list);
  return out;
}

// Form for objects loaded in disk mode; the stream must still hold the section they were loaded
// from.
std::vector<uint32_t> Unpacked(const BitPipes& bp, std::istream* in) {
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* list = bp.GetList(in, &count, &err);
  EXPECT_EQ(err, 0);
  std::vector<uint32_t> out(list, list + count);
  std::free(list);
  return out;
}

// Refusal for size or cost is reported through err, not by an exception. The object then stays
// empty and the caller's array keeps its values, so the caller can go on with the plain list.
TEST(BitPipesRefusal, ShortOrUnprofitableListsAreNotPacked) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;
    unsigned char err;
  };
  std::vector<uint32_t> sorted17(17);
  for (uint32_t i = 0; i < 17; ++i) sorted17[i] = 100 + i;
  const Case cases[] = {
      {"sixteen values", std::vector<uint32_t>(16, 3), 1},
      {"seventeen sorted, cost 66 against 68 plain bytes", sorted17, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> values = c.values;
    unsigned char err = 0;
    BitPipes bp(static_cast<uint32_t>(values.size()), values.data(), 1, &err);
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(bp.GetSize(), 0u) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
}

// A zero count or a null array raises instead of setting err, unlike a list that is merely not
// worth packing.
TEST(BitPipesRefusal, NullOrEmptyInputIsABadCall) {
  unsigned char err = 0;
  uint32_t one = 1;
  EXPECT_THROW(BitPipes(0, &one, 1, &err), BaseException);
  EXPECT_THROW(BitPipes(5, nullptr, 1, &err), BaseException);
}

TEST(BitPipesLayout, HundredSortedValuesUseCodeOneWithSums) {
  std::vector<uint32_t> values(100);
  for (uint32_t i = 0; i < 100; ++i) values[i] = i;
  // Starts at 9 so that the check for 0 proves the constructor wrote the result.
  unsigned char err = 9;
  BitPipes bp(100, values.data(), 1, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(bp.GetCodeID(), 1u);
  EXPECT_EQ(bp.GetMin(), 1u);
  EXPECT_TRUE(bp.GetSorted());
  EXPECT_EQ(bp.GetCheckpointCount(), 4u);
  // Element 70 lies between the checkpoints at 63 and 95, so this read cannot be answered by a
  // checkpoint value alone.
  EXPECT_EQ(bp.GetListElement(70, &err), 70u);

  std::ostringstream out;
  EXPECT_FALSE(bp.Save(&out));
  std::vector<uint8_t> expected;
  AppendU32(&expected, 0xC0000064u);  // size 100, OwnMem, Sorted
  // In order: data length, pipe length, checkpoint count, first value, minimum and code. For a
  // sorted list the minimum is that of the steps, here 1, so each of the 99 stored numbers is 1 -
  // 1 = 0.
  for (uint32_t v : {100u, 0u, 4u, 0u, 1u, 1u}) AppendU32(&expected, v);
  // One word per checkpoint, equal to the list values at elements 31, 63 and 95; the fourth word
  // stays 0.
  for (uint32_t v : {31u, 63u, 95u, 0u}) AppendU32(&expected, v);
  expected.insert(expected.end(), 100, 0);  // 99 numbers of 0 and the trailing byte
  EXPECT_EQ(Bytes(out.str()), expected);
}

TEST(BitPipesLayout, UnsortedListWithOneWideValueUsesCodeFour) {
  std::vector<uint32_t> values(100, 5);
  values[0] = 7;
  values[50] = 1000;
  unsigned char err = 9;
  BitPipes bp(100, values.data(), 1, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(bp.GetCodeID(), 4u);
  EXPECT_EQ(bp.GetMin(), 5u);
  // The first value is kept in the header, so 99 numbers remain: 98 of one byte, one of two bytes,
  // plus the trailing byte, gives 101.
  EXPECT_EQ(bp.GetDataLength(), 101u);
  // Code 4 spends one bit per number, and 99 bits need 13 bytes.
  EXPECT_EQ(bp.GetPipeLength(), 13u);
  EXPECT_EQ(bp.GetListElement(50, &err), 1000u);
  EXPECT_EQ(bp.GetListElement(0, &err), 7u);
  EXPECT_EQ(bp.GetListElement(99, &err), 5u);

  std::ostringstream out;
  bp.Save(&out);
  std::vector<uint8_t> expected;
  AppendU32(&expected, 0x40000064u);  // size 100, OwnMem
  for (uint32_t v : {101u, 13u, 4u, 7u, 5u, 4u}) AppendU32(&expected, v);
  // Pairs of number index and byte offset. Number 63 starts at byte 64 because the two-byte number
  // 49 lies before it; the last pair stays 0.
  for (uint32_t v : {31u, 31u, 63u, 64u, 95u, 96u, 0u, 0u}) AppendU32(&expected, v);
  // A set bit means a one-byte number, a clear bit a two-byte one. Number 49, which is values[50],
  // clears bit 1 of the seventh byte and gives 0xFD; the last byte holds only bits 96 to 98.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}) {
    expected.push_back(b);
  }
  expected.insert(expected.end(), 49, 0);
  // 1000 less the minimum 5 is 995, or 0x03E3, stored with the low byte first.
  expected.push_back(0xE3);
  expected.push_back(0x03);
  expected.insert(expected.end(), 49 + 1, 0);
  EXPECT_EQ(Bytes(out.str()), expected);
}

TEST(BitPipesLayout, CodeZeroIsDecodedWithFourByteNumbers) {
  // Three values: first 9, then 5 in one byte (bit 1) and 0x01020304 in four
  // bytes (bits 0, 1).
  std::vector<uint8_t> section;
  AppendU32(&section, 3);
  for (uint32_t v : {6u, 1u, 0u, 9u, 0u, 0u}) AppendU32(&section, v);
  // Read from the low bit up: 1 stands for one byte, then 0 and 1 for four bytes; the remaining
  // bits are unused.
  section.push_back(0x05);
  for (uint8_t b : {0x05, 0x04, 0x03, 0x02, 0x01, 0x00}) section.push_back(b);
  for (bool disk : {false, true}) {
    std::istringstream in(std::string(section.begin(), section.end()));
    unsigned char err = 9;
    BitPipes bp(&in, disk, &err);
    ASSERT_EQ(err, 0);
    const std::vector<uint32_t> expected = {9, 5, 0x01020304};
    EXPECT_EQ(disk ? Unpacked(bp, &in) : Unpacked(bp), expected);
    EXPECT_EQ(disk ? bp.GetListElement(&in, 2, &err) : bp.GetListElement(2, &err), 0x01020304u);
  }
}

// Lists that drive the packer to each code it chooses, sorted and unsorted.
std::vector<std::vector<uint32_t>> CodeLists() {
  // The fixed seed gives the same lists on each run, so the set of codes reached does not vary.
  std::mt19937 rng(17);
  auto make = [&](uint32_t n, auto gen) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = gen(i);
    return v;
  };
  // Running sums turn a list of steps into a sorted list whose differences are those steps.
  auto prefix = [](std::vector<uint32_t> v) {
    for (size_t i = 1; i < v.size(); ++i) v[i] += v[i - 1];
    return v;
  };
  std::vector<std::vector<uint32_t>> lists;
  auto small = make(300, [&](uint32_t) { return rng() % 200; });
  // The single 5000 is the minimum, so the other values less it are at least 300 and need two
  // bytes.
  auto two = make(300, [&](uint32_t i) { return i == 7 ? 5000u : 5300 + rng() % 50000; });
  auto mixed2 = make(300, [&](uint32_t i) { return i % 9 == 0 ? 300 + rng() % 60000 : rng() % 250; });
  auto mixed3 = make(300, [&](uint32_t i) { return i % 13 == 0 ? 70000 + rng() % 1000000 : rng() % 250; });
  auto mixed4 = make(300, [&](uint32_t i) { return i % 17 == 0 ? 0xF0000000u + rng() % 1000 : rng() % 250; });
  // Steps for a sorted list must not wrap when summed: 18 large steps of about 20 million reach
  // some 360 million, while steps of 0xF0000000 would overflow 32 bits.
  auto steps4 = make(300, [&](uint32_t i) { return i % 17 == 0 ? 20000000u + rng() % 1000 : rng() % 250; });
  for (const auto& v : {small, two, mixed2, mixed3}) {
    lists.push_back(v);
    lists.push_back(prefix(v));
  }
  lists.push_back(mixed4);
  lists.push_back(prefix(steps4));
  // 33 and 64 values lie just past one and exactly at two spans of 32, the distance between
  // checkpoints.
  lists.push_back(make(33, [](uint32_t i) { return 2 * i; }));
  lists.push_back(make(64, [](uint32_t i) { return (i * 37) % 101; }));
  return lists;
}

TEST(BitPipesRoundTrip, EveryCodeReadsBackInMemoryAndFromTheStream) {
  std::vector<uint32_t> codesSeen(7, 0);
  for (const auto& values : CodeLists()) {
    for (unsigned char index : {0, 1}) {
      unsigned char err = 9;
      BitPipes bp(static_cast<uint32_t>(values.size()), values.data(), index, &err);
      ASSERT_EQ(err, 0) << values.size();
      ++codesSeen[bp.GetCodeID()];
      const std::string what = "code " + std::to_string(bp.GetCodeID()) +
                               (bp.GetSorted() ? " sorted" : " unsorted") +
                               " index " + std::to_string(index);
      EXPECT_EQ(Unpacked(bp), values) << what;
      for (uint32_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(bp.GetListElement(i, &err), values[i]) << what << " i=" << i;
      }

      std::stringstream stream;
      // Puts the section at offset 4, so a disk-mode object that counted from the start of the
      // stream would read wrong bytes.
      stream << "lead";
      bp.Save(&stream);
      const std::streamoff end = static_cast<std::streamoff>(stream.str().size());
      for (bool disk : {false, true}) {
        // Drops any error state left by the previous pass; with failbit set, seekg would not move.
        stream.clear();
        stream.seekg(4);
        BitPipes loaded(&stream, disk, &err);
        ASSERT_EQ(err, 0);
        // Loading must leave the stream right behind the section in both modes, so that a
        // following section can be read.
        EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), end) << what;
        EXPECT_EQ(loaded.GetOwnMem(), !disk);
        EXPECT_EQ(disk ? Unpacked(loaded, &stream) : Unpacked(loaded), values) << what;
        for (uint32_t i = 0; i < values.size(); ++i) {
          const uint32_t got =
              disk ? loaded.GetListElement(&stream, i, &err) : loaded.GetListElement(i, &err);
          ASSERT_EQ(got, values[i]) << what << (disk ? " disk" : " memory") << " i=" << i;
        }
      }
    }
  }
  // Code 0 has its own hand-built section above; code 3 is not demanded here.
  for (uint32_t code : {1, 2, 4, 5, 6}) EXPECT_GT(codesSeen[code], 0u) << "code " << code;
}

// Data in memory and data in the stream need different overloads, and the wrong one raises. A
// disk-mode object cannot be saved again either.
TEST(BitPipesModes, MemoryAndDiskFormsRefuseEachOther) {
  std::vector<uint32_t> values(100);
  for (uint32_t i = 0; i < 100; ++i) values[i] = 3 * i;
  unsigned char err = 0;
  BitPipes bp(100, values.data(), 1, &err);
  std::stringstream stream;
  bp.Save(&stream);
  BitPipes disk(&stream, true, &err);
  uint32_t count = 0;
  EXPECT_THROW(disk.GetList(&count, &err), BaseException);
  EXPECT_THROW(disk.GetListElement(3, &err), BaseException);
  EXPECT_THROW(bp.GetList(&stream, &count, &err), BaseException);
  EXPECT_THROW(bp.GetListElement(100, &err), BaseException);
  std::ostringstream again;
  EXPECT_THROW(disk.Save(&again), BaseException);
}

TEST(BitPipesModes, StoredObjectWithoutDataLoadsEmpty) {
  std::vector<uint8_t> section;
  // Claims 32 values but gives zero data length, which is reported as err 4 and leaves an empty
  // object.
  AppendU32(&section, 0x40000020u);
  for (uint32_t v : {0u, 0u, 0u, 0u, 0u, 1u}) AppendU32(&section, v);
  std::istringstream in(std::string(section.begin(), section.end()));
  unsigned char err = 0;
  BitPipes bp(&in, false, &err);
  EXPECT_EQ(err, 4);
  EXPECT_EQ(bp.GetSize(), 0u);
  // A zero size word is a complete section by itself: loading succeeds, but asking for the list
  // raises.
  std::istringstream zero(std::string(4, '\0'));
  BitPipes empty(&zero, false, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(empty.GetSize(), 0u);
  uint32_t count = 0;
  EXPECT_THROW(empty.GetList(&count, &err), BaseException);
}

}  // namespace
}  // namespace Pelk::Sorv2
