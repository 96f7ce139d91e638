/*
 * Sorts a string into a coarse type by counting the character classes of its UTF-16 units, and
 * answers the same class questions for a single unit. Everything reads one shared table, built on
 * first use. The type tests overlap and run in a fixed order, so the first match decides.
 */
#include "pelk/sorv2/foundations/str_type.h"

#include <locale.h>
#include <wctype.h>

#include <array>

namespace Pelk::Sorv2 {

namespace {

enum : uint8_t { kLetter = 1, kDigit = 2, kPunct = 4 };

// The classes of every 16-bit unit, taken once from a "C.UTF-8" locale
// object: the result never follows the process locale (a host that calls
// setlocale would otherwise change which words are letters), and a lookup
// costs one load instead of three locale calls per character.
class UnitClasses {
 public:
  UnitClasses() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // A null handle means that "C.UTF-8" is not installed; the plain "C" locale then supplies the
    // classes.
    if (locale == static_cast<locale_t>(0)) {
      locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }
    // The counter is wider than char16_t, which would wrap to 0 after 65535 and never end the
    // loop.
    for (uint32_t c = 0; c < m_classes.size(); ++c) {
      const wint_t w = static_cast<wint_t>(c);
      m_classes[c] = static_cast<uint8_t>((iswalpha_l(w, locale) ? kLetter : 0) |
                                          (iswdigit_l(w, locale) ? kDigit : 0) |
                                          (iswpunct_l(w, locale) ? kPunct : 0));
    }
    if (locale != static_cast<locale_t>(0)) freelocale(locale);
  }

  uint8_t operator[](char16_t c) const { return m_classes[c]; }

 private:
  std::array<uint8_t, 65536> m_classes;
};

const UnitClasses& Classes() {
  static const UnitClasses classes;
  return classes;
}

}  // namespace

bool IsLetterUnit(char16_t c) { return Classes()[c] & kLetter; }
bool IsDigitUnit(char16_t c) { return Classes()[c] & kDigit; }
bool IsPunctUnit(char16_t c) { return Classes()[c] & kPunct; }

eStrType GetStrType(std::u16string_view s, uint32_t minLen) {
  const size_t n = s.size();
  // Tested before minLen, so an empty string is never eStrShort, and s.front() below always has a
  // unit to return.
  if (n == 0 || n >= 255) return eStrEmptyOrLong;
  if (n < minLen) return eStrShort;

  const UnitClasses& classes = Classes();
  size_t letters = 0, digits = 0, punct = 0;
  size_t apostrophes = 0, plus = 0, commas = 0, minus = 0, stops = 0, underscores = 0;
  size_t sameAsFirst = 0;
  for (const char16_t c : s) {
    const uint8_t cls = classes[c];
    letters += (cls & kLetter) != 0;
    digits += (cls & kDigit) != 0;
    punct += (cls & kPunct) != 0;
    switch (c) {
      case u'\'': ++apostrophes; break;
      case u'+': ++plus; break;
      case u',': ++commas; break;
      case u'-': ++minus; break;
      case u'.': ++stops; break;
      case u'_': ++underscores; break;
      default: break;
    }
    if (c == s.front()) ++sameAsFirst;
  }

  if (digits == n) return eStrDigits;
  // Signs count like digits here: "-1,5" gives 1 + 1 + 2 = 4 units and is a number.
  if (plus + minus + commas + stops + digits == n) return eStrNumber;
  // Needs at least one digit: "A-12" is a code, while "don't" goes on to the text test.
  if (digits > 0 && apostrophes + underscores + minus + digits + letters == n) return eStrCode;
  if (punct + letters == n) return eStrText;
  // Punctuation has matched earlier, so this catches runs of other units, such as three spaces.
  if (sameAsFirst == n && letters == 0 && digits == 0) return eStrRepeated;
  // Front and back differ, so there are at least two units and s[1] exists.
  if (s.front() == u'<' && s.back() == u'>') return s[1] == u'/' ? eStrClosingTag : eStrTag;
  return eStrOther;
}

}  // namespace Pelk::Sorv2
