/*
 * Checks the stored form of a counted UTF-16 string and the conversions between strings and
 * character vectors. Saving reports its result through a status number, while loading shows a
 * failure by leaving the string empty.
 */
#include "pelk/sorv2/foundations/pelk_string.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support/failing_stream.h"

namespace Pelk::Sorv2 {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(PelkStringTest, CountedStringEncodingsRoundTrip) {
  const struct {
    std::u16string text;
    Bytes bytes;
  } kRows[] = {
      {u"abc", {0x03, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},
  };
  // The count is in characters and leaves out the closing zero: "abc" is stored as 3, six bytes of
  // text and two zero bytes. An empty string is the count alone, with no closing zero.
  for (const auto& row : kRows) {
    std::ostringstream os;
    // Starts at -1 so that a 0 proves the call set it.
    int32_t status = -1;
    SavePelkString(row.text, &os, status);
    EXPECT_EQ(status, 0);
    const std::string written = os.str();
    EXPECT_EQ(Bytes(written.begin(), written.end()), row.bytes);
    std::istringstream is(written);
    std::u16string back = u"stale";
    LoadPelkString(back, &is);
    EXPECT_EQ(back, row.text);
  }
}

TEST(PelkStringTest, SaveReportsWhichWriteFailed) {
  FailingStream noCount(0);
  int32_t status = 0;
  SavePelkString(u"abc", &noCount, status);
  EXPECT_EQ(status, 1);

  // The four bytes of the count get through here, so it is the characters that fail and the status
  // is 2.
  FailingStream noChars(4);
  SavePelkString(u"abc", &noChars, status);
  EXPECT_EQ(status, 2);
}

TEST(PelkStringTest, LoadLeavesEmptyOnBadInput) {
  const Bytes kCases[] = {
      {},                                   // no count
      {0x03, 0},                            // short count
      {0x03, 0, 0, 0, 0x61, 0, 0x62, 0},    // characters cut short
      {0xFF, 0xFF, 0xFF, 0x7F, 0x61, 0},    // damaged count, no huge allocation
  };
  for (const Bytes& b : kCases) {
    std::istringstream is(std::string(b.begin(), b.end()));
    std::u16string s = u"stale";
    LoadPelkString(s, &is);
    EXPECT_EQ(s, u"") << b.size();
  }
}

TEST(PelkStringTest, LoadStopsAtAnEmbeddedZero) {
  const Bytes b = {0x03, 0, 0, 0, 0x61, 0, 0, 0, 0x63, 0, 0, 0};
  std::istringstream is(std::string(b.begin(), b.end()));
  std::u16string s;
  LoadPelkString(s, &is);
  // The count promises three characters, but the text ends at the first zero.
  EXPECT_EQ(s, u"a");
}

TEST(PelkStringTest, VectorConversions) {
  Vec2PelkStringFt toString;
  std::u16string s;
  toString.Vec2PelkString(s, {u'a', u'b'});
  EXPECT_EQ(s, u"ab");
  toString.Vec2PelkString(s, {u'a', 0, u'b'});
  EXPECT_EQ(s, u"a");
  toString.Vec2PelkString(s, {});
  EXPECT_EQ(s, u"");

  PelkString2VecFt toVector;
  std::vector<char16_t> v = {u'z'};
  // The old contents are replaced and a closing zero is added. The way back stops at that zero, so
  // the round trip returns "xy".
  toVector.PelkString2Vec(v, u"xy");
  EXPECT_EQ(v, (std::vector<char16_t>{u'x', u'y', 0}));
  toString.Vec2PelkString(s, v);
  EXPECT_EQ(s, u"xy");
}

}  // namespace
}  // namespace Pelk::Sorv2
