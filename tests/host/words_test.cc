/*
 * Runs SplitWords on UTF-8 text and compares the UTF-16 words it adds to a vector. One test covers
 * blanks and case folding, the other the exception for malformed input.
 */
#include "pelk/sorv2/host/words.h"

#include <gtest/gtest.h>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2::Host {
namespace {

using Words = std::vector<std::u16string>;

TEST(SplitWords, SplitsOnBlanksAndFoldsByTheFixedLocale) {
  struct Case_ {
    const char* text;
    Case word_case;
    Words expected;
  } cases[] = {
      {"  Anna-Lena \t M\xC3\x9CLLER  ", Case::kFold, {u"anna-lena", u"m\u00FCller"}},
      {"Anna", Case::kKeep, {u"Anna"}},
      {"a\xC2\xA0" "b\r\nc", Case::kFold, {u"a", u"b", u"c"}},  // no-break space, CR LF
      {"\xCE\xA3\xCE\x91", Case::kFold, {u"\u03C3\u03B1"}},         // Greek capitals
      {"X\xF0\x9F\x98\x80", Case::kFold, {u"x\U0001F600"}},          // surrogate pair kept
      {" \t ", Case::kFold, {}},
      {"", Case::kFold, {}},
  };
  for (const auto& c : cases) {
    // The vector starts with a word because SplitWords appends: what was there must stay in front,
    // also when the text yields no words.
    Words words{u"before"};
    SplitWords(c.text, c.word_case, words);
    Words expected{u"before"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(words, expected) << c.text;
  }
}

TEST(SplitWords, InvalidUtf8RaisesOneAndAddsNothing) {
  Words words{u"kept"};
  try {
    // The byte C3 opens a two-byte sequence that the parenthesis cannot complete. The valid word
    // before it must not be left behind in the vector.
    SplitWords("ok \xC3(", Case::kFold, words);
    FAIL() << "accepted invalid UTF-8";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), eErrInvalidArgument);
  }
  EXPECT_EQ(words, Words{u"kept"});
}

}  // namespace
}  // namespace Pelk::Sorv2::Host
