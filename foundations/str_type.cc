#include "pelk/sorv2/foundations/str_type.h"

#include <locale.h>
#include <wctype.h>

namespace Pelk::Sorv2 {

namespace {

// The classification must not follow the process locale (a host that calls
// setlocale would otherwise change which words are letters), so every test
// goes through one locale object made on first use and kept for the life of
// the process.
locale_t ClassificationLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

bool IsLetterUnit(char16_t c) { return iswalpha_l(static_cast<wint_t>(c), ClassificationLocale()); }
bool IsDigitUnit(char16_t c) { return iswdigit_l(static_cast<wint_t>(c), ClassificationLocale()); }
bool IsPunctUnit(char16_t c) { return iswpunct_l(static_cast<wint_t>(c), ClassificationLocale()); }

eStrType GetStrType(std::u16string_view s, uint32_t minLen) {
  const size_t n = s.size();
  if (n == 0 || n >= 255) return eStrEmptyOrLong;
  if (n < minLen) return eStrShort;

  const locale_t locale = ClassificationLocale();
  size_t letters = 0, digits = 0, punct = 0;
  size_t apostrophes = 0, plus = 0, commas = 0, minus = 0, stops = 0, underscores = 0;
  size_t sameAsFirst = 0;
  for (const char16_t c : s) {
    const wint_t w = static_cast<wint_t>(c);
    if (iswalpha_l(w, locale)) ++letters;
    if (iswdigit_l(w, locale)) ++digits;
    if (iswpunct_l(w, locale)) ++punct;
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
  if (plus + minus + commas + stops + digits == n) return eStrNumber;
  if (digits > 0 && apostrophes + underscores + minus + digits + letters == n) return eStrCode;
  if (punct + letters == n) return eStrText;
  if (sameAsFirst == n && letters == 0 && digits == 0) return eStrRepeated;
  if (s.front() == u'<' && s.back() == u'>') return s[1] == u'/' ? eStrClosingTag : eStrTag;
  return eStrOther;
}

}  // namespace Pelk::Sorv2
