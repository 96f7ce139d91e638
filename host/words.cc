/*
 * Cuts UTF-8 text into UTF-16 words at blanks and folds them to lower case on request. Words are
 * appended to the caller's vector, which lets AddRecord gather several fields in one list; invalid
 * UTF-8 throws before anything is appended.
 */
#include "pelk/sorv2/host/words.h"

#include <locale.h>
#include <wctype.h>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/utf8.h"

namespace Pelk::Sorv2::Host {
namespace {

locale_t FoldingLocale() {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

}  // namespace

void SplitWords(std::string_view text, Case word_case, std::vector<std::u16string>& words) {
  auto units = Utf8ToUtf16(text);
  if (!units) throw SorvException(eErrInvalidArgument, "invalid UTF-8 in \"" + std::string(text) + "\"");
  const locale_t locale = word_case == Case::kFold ? FoldingLocale() : static_cast<locale_t>(0);
  std::u16string word;
  for (char16_t c : *units) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      word.clear();
      continue;
    }
    // Surrogates stay as they are: folding works on whole BMP characters.
    if (locale && (c < 0xD800 || c > 0xDFFF)) c = static_cast<char16_t>(towlower_l(c, locale));
    word.push_back(c);
  }
  if (!word.empty()) words.push_back(std::move(word));
}

}  // namespace Pelk::Sorv2::Host
