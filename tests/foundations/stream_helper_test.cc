/*
 * Checks the little-endian encodings written and read by StreamHelper, the reading of long strings
 * in chunks, and the errors raised when a stream fails. StreamHelper reports failures as
 * FileIOException, with 2004 for reads and 2001 for writes. StoreIO offers the same kind of calls
 * but raises SorvException with 502 and 501. Expected bytes are spelled out, so a change to the
 * stored format shows up even if writing and reading still agree with each other.
 */
#include "pelk/sorv2/foundations/stream_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "test_support/failing_stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::ostringstream& os) {
  const std::string s = os.str();
  return Bytes(s.begin(), s.end());
}

// Goes through a string built from a range, so zero bytes in the data are kept.
std::istringstream StreamOf(const Bytes& b) {
  return std::istringstream(std::string(b.begin(), b.end()));
}

TEST(StreamHelperTest, PrimitiveEncodings) {
  std::ostringstream os;
  StreamHelper::WriteBool(&os, true);
  StreamHelper::WriteBool(&os, false);
  StreamHelper::WriteLong(&os, -2);
  // Each byte is different, so a wrong byte order cannot go unnoticed; the stored form is 04 03 02
  // 01.
  StreamHelper::WriteULong(&os, 0x01020304);
  StreamHelper::WriteShort(&os, -3);
  StreamHelper::WriteUShort(&os, 0xABCD);
  StreamHelper::WriteUInt64(&os, 0x0102030405060708ULL);
  StreamHelper::WriteDouble(&os, 1.0);
  StreamHelper::WriteFloat(&os, 1.0f);
  const Bytes expected = {
      0x01, 0x00,                                      // bools
      0xFE, 0xFF, 0xFF, 0xFF,                          // -2
      0x04, 0x03, 0x02, 0x01,                          // ULong
      0xFD, 0xFF,                                      // -3
      0xCD, 0xAB,                                      // UShort
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // UInt64
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
      0x00, 0x00, 0x80, 0x3F,                          // 1.0f
  };
  EXPECT_EQ(BytesOf(os), expected);

  // The values must be read in the order they were written, since nothing in the bytes marks where
  // one ends or what type it has.
  auto is = StreamOf(expected);
  bool b1, b2;
  int32_t l;
  uint32_t ul;
  int16_t s;
  uint16_t us;
  uint64_t u64;
  double d;
  float f;
  StreamHelper::ReadBool(&is, b1);
  StreamHelper::ReadBool(&is, b2);
  StreamHelper::ReadLong(&is, l);
  StreamHelper::ReadULong(&is, ul);
  StreamHelper::ReadShort(&is, s);
  StreamHelper::ReadUShort(&is, us);
  StreamHelper::ReadUInt64(&is, u64);
  StreamHelper::ReadDouble(&is, d);
  StreamHelper::ReadFloat(&is, f);
  EXPECT_TRUE(b1);
  EXPECT_FALSE(b2);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(ul, 0x01020304u);
  EXPECT_EQ(s, -3);
  EXPECT_EQ(us, 0xABCD);
  EXPECT_EQ(u64, 0x0102030405060708ULL);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(f, 1.0f);
}

// Writing produces only 0 or 1, but reading is more lenient than SectionReader::Flag, which
// refuses a byte such as 2 with code 507.
TEST(StreamHelperTest, BoolReadsAnyNonZeroByteAsTrue) {
  auto is = StreamOf({0x07});
  bool b = false;
  StreamHelper::ReadBool(&is, b);
  EXPECT_TRUE(b);
}

TEST(StreamHelperTest, StringEncodings) {
  const struct {
    std::u16string text;
    Bytes bytes;
  } kRows[] = {
      {u"", {0x02, 0, 0, 0, 0, 0}},
      {u"abc", {0x08, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}},
      {u"\u00fc\u4e2d", {0x06, 0, 0, 0, 0xFC, 0x00, 0x2D, 0x4E, 0, 0}},
  };
  // The count here is in bytes and includes the closing zero: "abc" is four units of two bytes, so
  // 8. The empty string therefore has a count of 2, not 0.
  for (const auto& row : kRows) {
    std::ostringstream os;
    StreamHelper::WriteString(&os, row.text);
    EXPECT_EQ(BytesOf(os), row.bytes);
    auto is = StreamOf(row.bytes);
    std::u16string back = u"stale";
    StreamHelper::ReadString(&is, back);
    EXPECT_EQ(back, row.text);
  }
}

TEST(StreamHelperTest, StringOfCountZeroReadsNothingMore) {
  auto is = StreamOf({0, 0, 0, 0, 0x61, 0});
  std::u16string s = u"stale";
  StreamHelper::ReadString(&is, s);
  EXPECT_EQ(s, u"");
  // A count of zero means that not even a closing zero follows, so the last two bytes stay unread.
  EXPECT_EQ(StreamHelper::BytesLeft(&is), 2u);
}

TEST(StreamHelperTest, LongStringIsReadInChunks) {
  std::u16string text;
  // The changing letters make a lost or misplaced chunk visible. With the closing zero the text is
  // 601 units, or 1202 bytes, more than one 1024-byte chunk.
  for (int i = 0; i < 600; ++i) text += static_cast<char16_t>(u'A' + i % 26);
  std::ostringstream os;
  StreamHelper::WriteString(&os, text);
  ASSERT_EQ(os.str().size(), 4u + 1202u);  // 1024 + 178 bytes after the count
  os << "tail";
  std::istringstream is(os.str());
  std::u16string back;
  StreamHelper::ReadString(&is, back);
  EXPECT_EQ(back, text);
  std::string tail(4, '\0');
  is.read(tail.data(), 4);
  EXPECT_EQ(tail, "tail");  // exactly n bytes were consumed
}

TEST(StreamHelperTest, ZeroUnitCutsOnlyItsChunk) {
  // 520 units: a zero at unit 10 drops the rest of the first 1024-byte
  // chunk; the second chunk (units 512..) is kept.
  std::u16string text(519, u'x');
  text[10] = 0;
  // A different letter from unit 512 on marks what comes from the second chunk.
  for (size_t i = 512; i < text.size(); ++i) text[i] = u'y';
  std::ostringstream os;
  StreamHelper::WriteString(&os, text);
  std::istringstream is(os.str());
  std::u16string back;
  StreamHelper::ReadString(&is, back);
  // The first chunk gives the 10 units before its zero. The second holds units 512 to 518, which
  // are the 7 letters, and then the closing zero. The result is 17 units, although 519 were
  // written.
  EXPECT_EQ(back, std::u16string(10, u'x') + std::u16string(7, u'y'));
}

TEST(StreamHelperTest, ReadsPastTheEndThrow2004) {
  auto is = StreamOf({0x01, 0x02});
  int32_t l;
  try {
    // A long needs four bytes and the stream has two.
    StreamHelper::ReadLong(&is, l);
    ADD_FAILURE();
  } catch (const Pelk::FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2004);
    // Argument and path are empty, as the call is given only a stream and no file name.
    EXPECT_EQ(e.GetErrorArg(), "");
    EXPECT_EQ(e.GetPathname(), "");
  }
  std::istringstream empty;
  uint16_t us;
  EXPECT_THROW(StreamHelper::ReadUShort(&empty, us), Pelk::FileIOException);
  // A string whose count promises more than the stream holds.
  auto truncated = StreamOf({0x10, 0, 0, 0, 0x61, 0});
  std::u16string s;
  // The count of 16 bytes is followed by only two, so the read has to throw instead of returning a
  // shortened string.
  EXPECT_THROW(StreamHelper::ReadString(&truncated, s), Pelk::FileIOException);
  auto block = StreamOf({1, 2, 3});
  unsigned char raw[4];
  EXPECT_THROW(StreamHelper::ReadBytes(&block, raw, sizeof(raw)), Pelk::FileIOException);
}

TEST(StreamHelperTest, FailedWritesThrow2001) {
  // The first long takes four of the five bytes, so the second write is the one that fails.
  Pelk::Sorv2::FailingStream os(5);
  StreamHelper::WriteLong(&os, 1);
  try {
    StreamHelper::WriteULong(&os, 2);
    ADD_FAILURE();
  } catch (const Pelk::FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2001);
  }
  // WriteString checks after the count as well as after the units.
  Pelk::Sorv2::FailingStream os2(4);
  EXPECT_THROW(StreamHelper::WriteString(&os2, u"abc"), Pelk::FileIOException);
}

TEST(StreamHelperTest, ArraysRoundTripLittleEndian) {
  const std::vector<uint32_t> longs = {1, 0x80000000u, 0xDEADBEEF};
  const std::vector<uint16_t> shorts = {0x0102, 0xFFFF};
  const std::u16string units = u"a\u0100";
  std::ostringstream os;
  StreamHelper::WriteULongs(&os, longs);
  StreamHelper::WriteUShorts(&os, shorts);
  StreamHelper::WriteUnits(&os, units);
  const Bytes expected = {1,    0,    0,    0,    0,    0,    0,    0x80, 0xEF, 0xBE, 0xAD, 0xDE,
                          0x02, 0x01, 0xFF, 0xFF, 0x61, 0x00, 0x00, 0x01};
  EXPECT_EQ(BytesOf(os), expected);
  auto is = StreamOf(expected);
  // The arrays are written without a count, so the reader must know their sizes beforehand: three
  // longs, two shorts and two units, 20 bytes in all.
  std::vector<uint32_t> longsBack(3);
  std::vector<uint16_t> shortsBack(2);
  std::u16string unitsBack(2, u'\0');
  StreamHelper::ReadULongs(&is, longsBack);
  StreamHelper::ReadUShorts(&is, shortsBack);
  StreamHelper::ReadUnits(&is, std::span<char16_t>(unitsBack.data(), unitsBack.size()));
  EXPECT_EQ(longsBack, longs);
  EXPECT_EQ(shortsBack, shorts);
  EXPECT_EQ(unitsBack, units);
}

TEST(StoreIOTest, FailuresRaiseTheStoreCodes) {
  using Pelk::Sorv2::SorvException;
  using Pelk::Sorv2::StoreIO;
  // One byte is too short for the two-byte value that is read below.
  auto is = StreamOf({1});
  uint16_t us;
  try {
    StoreIO::ReadUShort(&is, us);
    ADD_FAILURE();
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 502);
  }
  Pelk::Sorv2::FailingStream os(0);
  try {
    StoreIO::WriteULong(&os, 7);
    ADD_FAILURE();
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 501);
  }
}

TEST(StoreIOTest, BytesLeftCountsFromTheReadPositionAndKeepsIt) {
  using Pelk::Sorv2::StoreIO;
  auto is = StreamOf({1, 2, 3, 4, 5, 6});
  uint16_t us;
  StoreIO::ReadUShort(&is, us);
  // Two of the six bytes have been read, which leaves four.
  EXPECT_EQ(StreamHelper::BytesLeft(&is), 4u);
  uint32_t ul;
  StoreIO::ReadULong(&is, ul);  // the position was kept
  // Bytes 03 04 05 06 read as little-endian. Had BytesLeft stayed at the end of the stream after
  // measuring, this read would have thrown.
  EXPECT_EQ(ul, 0x06050403u);
  EXPECT_EQ(StreamHelper::BytesLeft(&is), 0u);
}

}  // namespace
