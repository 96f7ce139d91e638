/*
 * Checks GetStrType, which sorts a string into numbered types by its length and the kinds of
 * characters in it. The second argument is the minimum length, and shorter strings get type 1
 * whatever they contain. Each table row carries its reason, which is printed when the row fails.
 */
#include "pelk/sorv2/foundations/str_type.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace Pelk::Sorv2 {
namespace {

struct Row {
  std::u16string input;
  int32_t type;
  const char* why;
};

TEST(GetStrTypeTest, ClassificationTable) {
  const Row kRows[] = {
      {u"", 13, "empty"},
      {std::u16string(255, u'a'), 13, "too long"},
      {std::u16string(254, u'a'), 7, "letters only"},
      {u"abc", 1, "shorter than 4"},
      {u"123", 1, "shorter than 4"},
      {u"1234", 2, "digits only"},
      {u"-12,5", 3, "number signs and digits"},
      {u"1.000.000", 3, "number signs and digits"},
      {u"+49", 1, "short number"},
      {u"AB-12", 8, "code"},
      {u"A1'B_2", 8, "code"},
      {u"A1.B", 14, "full stop not allowed in a code"},
      {u"Hello,", 7, "letters and punctuation"},
      {u"e-mail", 7, "minus sign is punctuation"},
      {u"    ", 9, "one repeated non-class character"},
      {u"****", 7, "asterisk is punctuation"},
      {u"-----", 3, "minus signs alone are a number"},
      {u"<tag>", 7, "letters and punctuation only"},
      {u"</tag>", 7, "letters and punctuation only"},
      {u"<a 1>", 11, "tag with a space and a digit"},
      {u"</a 1>", 12, "closing tag"},
      {u"ab c", 14, "space"},
      {u"12:30", 14, "colon is not a number sign"},
      {u"M\u00fcller", 7, "non-ASCII letters"},
      {u"\u041c\u043e\u0441\u043a\u0432\u0430", 7, "Cyrillic letters"},
      {u"\t\t\t\t", 9, "repeated tab"},
      {u"ab\tc", 14, "tab"},
  };
  // The minimum is 4 here. The empty string gives 13 and not 1, so it is recognised before the
  // minimum is applied; at the other end 254 characters are still classified and 255 are not. Some
  // rows fit several types and fix which one wins: "-----" is a number although minus is also
  // punctuation, and "<tag>" counts as letters and punctuation, not as a tag.
  for (const Row& row : kRows) {
    EXPECT_EQ(GetStrType(row.input, 4), row.type) << row.why;
  }
}

TEST(GetStrTypeTest, MinimumLengthIsTheCallers) {
  EXPECT_EQ(GetStrType(u"ab", 0), 7);
  EXPECT_EQ(GetStrType(u"12", 2), 2);
  // A length equal to the minimum is enough, as the line above shows; one below it is not.
  EXPECT_EQ(GetStrType(u"12", 3), 1);
  EXPECT_EQ(GetStrType(u"<>", 1), 7);
  EXPECT_EQ(GetStrType(u"x", 1), 7);
}

TEST(GetStrTypeTest, IndependentOfTheProcessLocale) {
  const Row kRows[] = {
      {u"M\u00fcller", 7, "letters beyond ASCII"},
      {u"Stra\u00dfe1", 8, "code with a non-ASCII letter"},
      {u"\u00a7\u00a7\u00a7\u00a7", 7, "section signs are punctuation"},
      {u"abc\u00e9", 7, "accented letter"},
  };
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    // A null result means the system does not have this locale, so it is skipped.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    for (const Row& row : kRows) {
      EXPECT_EQ(GetStrType(row.input, 4), row.type) << row.why << " under " << locale;
    }
  }
  // The locale belongs to the whole process and would otherwise affect tests that run later.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace Pelk::Sorv2
