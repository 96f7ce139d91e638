/*
 * Cuts text into words and writes values out as CSV fields. Splitting converts the whole field to
 * UTF-16, then folds and cuts it in one pass; quoting works on the bytes as given.
 */
#include "tools/sorv/text_words.h"

#include <locale.h>
#include <wctype.h>

#include "tools/sorv/cli_error.h"
#include "pelk/sorv2/foundations/utf8.h"

namespace sorv {
namespace {

// One locale object for case folding, so that results never depend on the
// locale of the process.
locale_t FoldingLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

}  // namespace

void SplitWords(std::string_view field, bool fold_case, std::vector<std::u16string>& words) {
  auto text = Pelk::Sorv2::Utf8ToUtf16(field);
  // Thrown before anything is appended, so `words` is unchanged on bad input.
  if (!text) throw CliError("invalid UTF-8 in \"" + std::string(field) + "\"");
  // A null locale doubles as the sign to keep case.
  const locale_t locale = fold_case ? FoldingLocale() : static_cast<locale_t>(0);
  std::u16string word;
  for (char16_t c : *text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is emptied before reuse.
      word.clear();
      continue;
    }
    // Surrogates stay as they are: folding works on whole BMP characters.
    if (locale && (c < 0xD800 || c > 0xDFFF)) c = static_cast<char16_t>(towlower_l(c, locale));
    word.push_back(c);
  }
  // The last word has no blank after it to end it.
  if (!word.empty()) words.push_back(std::move(word));
}

void AppendCsvField(std::string& line, std::string_view value, char delimiter) {
  const bool quote = value.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) {
    line.append(value);
    return;
  }
  line.push_back('"');
  for (char c : value) {
    // Doubles an inner quote: a"b is written as "a""b".
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

}  // namespace sorv
