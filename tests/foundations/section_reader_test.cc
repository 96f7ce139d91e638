/*
 * Checks the typed little-endian reads of SectionReader and the error codes it raises. The failure
 * kind given to the reader decides the code of a short read: 2004 for a file, 502 for a store. A
 * bad flag raises 507 with either kind, and a refused version raises 503. Most tests pass a small
 * read to CodeOf, which turns an exception into its number, so that tables can list the expected
 * codes.
 */
#include "pelk/sorv2/foundations/section_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {
namespace {

using Failure = SectionReader::Failure;

// The code `read` raises on a reader of `bytes` with `failure`, or 0.
int32_t CodeOf(const std::string& bytes, Failure failure,
               const std::function<void(SectionReader&)>& read) {
  // A new stream for each call, so no position or error state carries over from one case to the
  // next.
  std::istringstream in(bytes);
  SectionReader section(&in, failure);
  try {
    read(section);
  } catch (const BaseException& e) {
    return e.GetErrorId();
  }
  return 0;
}

TEST(SectionReaderTest, ReadsThePrimitivesLittleEndian) {
  // The length is given explicitly because the data contains zero bytes, at which a plain literal
  // would end.
  const std::string bytes(
      "\x01\x02\x03\x04"                  // ULong
      "\xFF\xFF"                          // Short -1
      "\x00\x00\x80\x3F"                  // Float 1
      "\x01\x00\x00\x00\x00\x00\x00\x00",  // UInt64 1
      18);
  std::istringstream in(bytes);
  SectionReader section = SectionReader::Store(&in);
  EXPECT_EQ(section.ULong(), 0x04030201u);
  EXPECT_EQ(section.Short(), -1);
  EXPECT_EQ(section.Float(), 1.0f);
  EXPECT_EQ(section.UInt64(), 1u);
  // The position is the sum of the sizes read: 4 + 2 + 4 + 8.
  EXPECT_EQ(section.Tell32(), 18u);
}

TEST(SectionReaderTest, AShortReadRaisesTheCodeOfTheSection) {
  const struct {
    const char* name;
    std::function<void(SectionReader&)> read;
  } reads[] = {
      {"ULong", [](SectionReader& s) { s.ULong(); }},
      {"Long", [](SectionReader& s) { s.Long(); }},
      {"UInt64", [](SectionReader& s) { s.UInt64(); }},
      {"Double", [](SectionReader& s) { s.Double(); }},
      {"ULongs", [](SectionReader& s) { uint32_t v[2]; s.ULongs(v); }},
      {"Units", [](SectionReader& s) { char16_t v[3]; s.Units(v); }},
      {"Bytes", [](SectionReader& s) { char v[4]; s.Bytes(v, sizeof v); }},
      {"Flag", [](SectionReader& s) { s.Byte(); s.Byte(); s.Byte(); s.Flag(); }},
      {"Version", [](SectionReader& s) { s.Version(1); }},
      {"Skip", [](SectionReader& s) { s.Skip(4); }},
      {"Skip a large block", [](SectionReader& s) { s.Skip(1 << 20); }},
      {"Require", [](SectionReader& s) { s.Require(1 << 20); }},
  };
  const std::string threeBytes("\0\0\0", 3);
  // Three bytes are too few for every row: the smallest reads need four, and the flag row uses up
  // all three before it asks for the flag. Skip and Require have to notice the shortage too,
  // although they return no data.
  for (const auto& r : reads) {
    EXPECT_EQ(CodeOf(threeBytes, Failure::kFileRead, r.read), 2004) << r.name;
    EXPECT_EQ(CodeOf(threeBytes, Failure::kStoreRead, r.read), 502) << r.name;
  }
}

TEST(SectionReaderTest, FlagAcceptsZeroAndOneOnly) {
  const struct {
    char byte;
    int32_t code;
  } rows[] = {{0, 0}, {1, 0}, {2, 507}, {0x7F, 507}, {static_cast<char>(0xFF), 507}};
  for (const auto& r : rows) {
    // A wrong flag value is not a short read, so the code is 507 whichever kind the reader was
    // given.
    for (Failure failure : {Failure::kFileRead, Failure::kStoreRead}) {
      bool value = false;
      const auto flag = [&](SectionReader& s) { value = s.Flag(); };
      EXPECT_EQ(CodeOf(std::string(1, r.byte), failure, flag), r.code) << int(r.byte);
      if (r.code == 0) {
        EXPECT_EQ(value, r.byte == 1);
      }
    }
  }
}

TEST(SectionReaderTest, VersionRefusesNewerAndOlderThanTheLoaderReads) {
  // Builds the stored form, lowest byte first: 4 becomes 04 00 00 00.
  const auto le = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  const struct {
    uint32_t stored;
    int32_t signedCode;    // Version(3, 2)
    int32_t unsignedCode;  // UnsignedVersion(3, 2)
    int32_t newestOnly;    // Version(3): older versions still load
  } rows[] = {
      {2, 0, 0, 0},
      {3, 0, 0, 0},
      {4, 503, 503, 503},
      {1, 503, 503, 0},
      {0xFFFFFFFF, 503, 503, 0},  // -1 signed, the largest unsigned
  };
  // With the limits 3 and 2, versions 2 and 3 load. The stored 0xFFFFFFFF is refused for opposite
  // reasons: read as signed it is -1 and too old, read as unsigned it is too new. Without a lower
  // limit the signed check lets both 1 and -1 through.
  for (const auto& r : rows) {
    const std::string bytes = le(r.stored);
    EXPECT_EQ(CodeOf(bytes, Failure::kFileRead, [](SectionReader& s) { s.Version(3, 2); }),
              r.signedCode)
        << r.stored;
    EXPECT_EQ(CodeOf(bytes, Failure::kStoreRead, [](SectionReader& s) { s.UnsignedVersion(3, 2); }),
              r.unsignedCode)
        << r.stored;
    EXPECT_EQ(CodeOf(bytes, Failure::kStoreRead, [](SectionReader& s) { s.Version(3); }),
              r.newestOnly)
        << r.stored;
  }
}

TEST(SectionReaderTest, RequirePassesWhatTheStreamHoldsAndLeavesThePosition) {
  const std::string bytes(100 * 1024, 'x');
  std::istringstream in(bytes);
  SectionReader section = SectionReader::Store(&in);
  section.Skip(10);
  // Exactly what is left after the skip, so the request must pass; the position has to stay at 10.
  section.Require(100 * 1024 - 10);
  EXPECT_EQ(section.Tell32(), 10u);
  // CodeOf starts at offset 0, so this asks for one byte more than the whole stream.
  EXPECT_EQ(CodeOf(bytes, Failure::kStoreRead, [](SectionReader& s) { s.Require(100 * 1024 + 1); }),
            502);
}

TEST(SectionReaderTest, SeekClearsAnEndOfFileLeftByAnEarlierRead) {
  std::istringstream in(std::string("\x07\0\0\0", 4));
  SectionReader section = SectionReader::File(&in);
  EXPECT_EQ(section.ULong(), 7u);
  // This read leaves the stream in a failed state, in which a plain seek would fail too. Seek has
  // to clear the state first, or the second ULong could not succeed.
  EXPECT_THROW(section.Byte(), FileIOException);
  section.Seek(0);
  EXPECT_EQ(section.ULong(), 7u);
}

}  // namespace
}  // namespace Pelk::Sorv2
