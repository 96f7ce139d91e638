/*
 * Checks a store of UTF-16 strings and the section it saves: a 32-bit count, then for each string
 * a 16-bit length in units and the units themselves, little-endian and without a terminator. The
 * tests fill stores with Insert, save them to string streams and load them back in memory mode or
 * in disk mode, which goes back to the stream for a string when it is asked for. Failed loads and
 * reads are expected as code 502, failed saves as 501.
 */
#include "pelk/sorv2/storage/text_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "storage/test_bytes.h"

namespace Pelk::Sorv2 {
namespace {

using testing::CodeOf;
using testing::U32s;

// The caller owns the buffer and releases it with free. A null result becomes an empty string, so
// that the empty string compares equal in both modes.
std::u16string Copy(const TextStore& store, uint32_t id, unsigned char* len) {
  char16_t* s = store.GetTextItemCopy(id, len);
  std::u16string out = s ? std::u16string(s) : std::u16string();
  std::free(s);
  return out;
}

std::string Section(std::initializer_list<std::u16string> strings) {
  TextStore store;
  for (const auto& s : strings) store.Insert(s.c_str());
  std::ostringstream out;
  store.Save(&out);
  return out.str();
}


TEST(TextStoreLayout, SectionBytes) {
  EXPECT_EQ(Section({}), std::string(4, '\0'));
  EXPECT_EQ(Section({u"ab"}), std::string("\x01\x00\x00\x00\x02\x00\x61\x00\x62\x00", 10));
  EXPECT_EQ(Section({u"", u"\u20AC"}), std::string("\x02\x00\x00\x00\x00\x00\x01\x00\xAC\x20", 10));
}

TEST(TextStoreBuild, InsertGivesDenseTextIds) {
  TextStore store;
  EXPECT_EQ(store.Insert(u"first"), 1u);
  EXPECT_EQ(store.Insert(new TextItem(u"second")), 2u);
  EXPECT_EQ(store.GetSize(), 2u);
  unsigned char len = 0;
  // Insert returns the new size while ids start at 0, so the string whose Insert gave 2 is read
  // under id 1.
  EXPECT_EQ(std::u16string(store.GetTextItemPtr(1, &len)), u"second");
  EXPECT_EQ(len, 6);
  EXPECT_EQ(store.GetTextItemLen(0), 5u);

  TextStore copy(store);
  copy.Insert(u"third");
  EXPECT_EQ(store.GetSize(), 2u);
  // Different addresses show that the copy holds characters of its own.
  EXPECT_NE(copy.GetTextItemPtr(0, &len), store.GetTextItemPtr(0, &len));
}

TEST(TextStoreLoad, MemoryAndDiskModeAgree) {
  const std::u16string strings[] = {u"alpha", u"", u"z\u00FCrich", std::u16string(300, u'x')};
  std::stringstream stream;
  // The four bytes before and after the section show that Load begins at the stream's position and
  // reads no further than its own last record.
  stream << "head";
  TextStore built;
  for (const auto& s : strings) built.Insert(s.c_str());
  built.Save(&stream);
  stream << "tail";
  // The section ends at byte 638 of 642: 4 for the head, 4 for the count, then records of 12, 2,
  // 14 and 602 bytes.
  const std::streamoff sectionEnd = static_cast<std::streamoff>(stream.str().size()) - 4;

  TextStore memory;
  TextStore disk;
  for (TextStore* store : {&memory, &disk}) {
    // Both stores load from the same stream, so state flags are reset before the position goes
    // back to the start of the section.
    stream.clear();
    stream.seekg(4);
    store->Load(&stream, store == &disk);
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), sectionEnd);
    EXPECT_EQ(store->GetSize(), 4u);
  }
  EXPECT_TRUE(disk.IsDiskMode());
  for (uint32_t id = 0; id < 4; ++id) {
    unsigned char memoryLen = 0, diskLen = 0;
    EXPECT_EQ(Copy(memory, id, &memoryLen), strings[id]);
    EXPECT_EQ(Copy(disk, id, &diskLen), strings[id]);
    EXPECT_EQ(memoryLen, diskLen);
    // The length comes back through a single byte, so 300 units are reported as 300 - 256 = 44.
    // GetTextItemLen gives 44 from the disk too, but the full 300 in memory.
    EXPECT_EQ(memoryLen, static_cast<unsigned char>(strings[id].size()));
    EXPECT_EQ(disk.GetTextItemLen(id), static_cast<unsigned char>(strings[id].size()));
  }
  EXPECT_EQ(memory.GetTextItemLen(3), 300u);

  // The empty string: no characters in memory, no buffer from the disk,
  // whose read leaves the length as the caller had it.
  unsigned char len = 9;
  EXPECT_EQ(memory.GetTextItemPtr(1, &len), nullptr);
  EXPECT_EQ(len, 0);
  len = 9;
  char16_t* fromDisk = disk.GetTextItemCopy(1, &len);
  EXPECT_EQ(fromDisk, nullptr);
  EXPECT_EQ(len, 9);

  // A disk-mode store saves the strings it reads from its stream.
  std::ostringstream again;
  disk.Save(&again);
  EXPECT_EQ(again.str(), stream.str().substr(4, static_cast<size_t>(sectionEnd) - 4));
}

TEST(TextStoreLoad, EmptySectionLeavesTheStoreAsItWas) {
  for (bool diskMode : {false, true}) {
    TextStore store;
    store.Insert(u"kept");
    std::istringstream in(std::string(4, '\0'));
    // A count of zero neither drops the kept string nor turns disk mode on, even when disk mode is
    // asked for.
    store.Load(&in, diskMode);
    EXPECT_EQ(store.GetSize(), 1u);
    EXPECT_FALSE(store.IsDiskMode());
  }
}

TEST(TextStoreFailures, ShortOrFailedStreamsRaiseStoreCodes) {
  const std::string two = Section({u"one", u"two"});
  // Count says three; the third record is missing.
  std::string threeClaimed = two;
  // The count is little-endian, so its first byte alone turns 2 into 3.
  threeClaimed[0] = 3;
  TextStore partial;
  std::istringstream in(threeClaimed);
  EXPECT_EQ(CodeOf([&] { partial.Load(&in, false); }), 502);
  // The records read before the failure stay in the store.
  EXPECT_EQ(partial.GetSize(), 2u);

  struct Row {
    const char* name;
    std::string bytes;
    bool diskMode;
  };
  // The huge counts claim 2147483647 strings with one record behind them. CodeOf catches only
  // library exceptions, so a std::bad_alloc from reserving that much would escape and fail the
  // test.
  const Row rows[] = {
      {"count cut short", std::string("\x01\x00", 2), false},
      {"characters cut short", two.substr(0, two.size() - 1), false},
      {"characters cut short, disk", two.substr(0, two.size() - 1), true},
      {"huge count", std::string("\xFF\xFF\xFF\x7F\x01\x00\x41\x00", 8), false},
      {"huge count, disk", std::string("\xFF\xFF\xFF\x7F\x01\x00\x41\x00", 8), true},
  };
  for (const Row& r : rows) {
    std::istringstream s(r.bytes);
    TextStore store;
    EXPECT_EQ(CodeOf([&] { store.Load(&s, r.diskMode); }), 502) << r.name;
  }

  // A disk read that runs short after loading.
  std::stringstream stream(two);
  TextStore disk(&stream, true);
  // Cuts the 20 bytes to 18 behind the store's back, so the last unit of the second string is gone
  // when the store reads it.
  stream.str(two.substr(0, two.size() - 2));
  unsigned char len = 0;
  EXPECT_EQ(CodeOf([&] { std::free(disk.GetTextItemCopy(1, &len)); }), 502);

  TextStore tooLong;
  // 70000 does not fit the 16-bit length and would wrap to 4464, so Save has to stop before it
  // writes the record.
  tooLong.Insert(std::u16string(70000, u'a').c_str());
  std::ostringstream longOut;
  EXPECT_EQ(CodeOf([&] { tooLong.Save(&longOut); }), 501);
  EXPECT_EQ(longOut.str().size(), 4u);  // the count only, no misleading record

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  TextStore store;
  store.Insert(u"x");
  EXPECT_EQ(CodeOf([&] { store.Save(&broken); }), 501);
}

TEST(TextItemRecords, StreamAndFileFormsWriteTheSameRecord) {
  TextItem item(u"ab");
  uint16_t len = 0;
  EXPECT_EQ(item.GetStrLen(), 2u);
  char16_t* copy = item.GetStrCopy(&len);
  EXPECT_EQ(std::u16string(copy), u"ab");
  EXPECT_NE(copy, item.GetStrPtr(&len));
  std::free(copy);

  std::ostringstream out;
  // False means success here: the bytes written are compared below.
  EXPECT_FALSE(item.Save(&out));
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(item.Save(f));
  std::rewind(f);
  char bytes[16];
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  EXPECT_EQ(std::string(bytes, n), out.str());

  // A zero-length record follows the first. GetStr must stop right behind its own record for the
  // TextItem built next to read that one, which yields a null pointer and length 0.
  std::istringstream in(out.str() + std::string("\x00\x00", 2));
  TextItem empty;
  char16_t* read = empty.GetStr(&in, &len);
  EXPECT_EQ(std::u16string(read), u"ab");
  EXPECT_EQ(len, 2);
  std::free(read);
  TextItem zero(&in);
  EXPECT_EQ(zero.GetStrPtr(&len), nullptr);
  EXPECT_EQ(len, 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
