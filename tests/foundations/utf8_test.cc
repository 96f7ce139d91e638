#include "pelk/sorv2/foundations/utf8.h"

#include <gtest/gtest.h>

namespace Pelk::Sorv2 {
namespace {

TEST(Utf8, ConvertsEveryPlaneBothWays) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"smith", u"smith"},
      {"M\xC3\xBCller", u"M\u00FCller"},            // two-byte form
      {"\xE2\x82\xAC", u"\u20AC"},                  // three-byte form
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},        // beyond the BMP: a surrogate pair
      {"a\xF4\x8F\xBF\xBFz", u"a\xDBFF\xDFFFz"},    // U+10FFFF
  };
  for (const auto& c : cases) {
    auto utf16 = Utf8ToUtf16(c.utf8);
    ASSERT_TRUE(utf16.has_value()) << c.utf8;
    EXPECT_TRUE(IsValidUtf8(c.utf8)) << c.utf8;
    EXPECT_EQ(*utf16, c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(*utf16), c.utf8);
  }
}

TEST(Utf8, RefusesInvalidInput) {
  const char* bad[] = {
      "\x80",              // continuation byte without a lead
      "\xC3",              // sequence cut short
      "\xE2\x82",          // sequence cut short
      "\xC0\xAF",          // overlong form of '/'
      "\xED\xA0\x80",      // a surrogate code point
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // never a lead byte
      "ab\xC3(",           // bad continuation
  };
  for (const char* s : bad) {
    EXPECT_FALSE(Utf8ToUtf16(s).has_value()) << testing::PrintToString(s);
    EXPECT_FALSE(IsValidUtf8(s)) << testing::PrintToString(s);
  }
}

TEST(Utf8, UnpairedSurrogateBecomesReplacementCharacter) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace Pelk::Sorv2
