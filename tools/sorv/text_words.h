// How the tool turns a CSV field into the words it stores or searches: the
// field is split on white space and, unless the project keeps case, lower-
// cased, so that "Smith" finds "smith". Build and search share this one
// function, so stored words and query words are always made alike.
#ifndef SORV_TOOLS_TEXT_WORDS_H_
#define SORV_TOOLS_TEXT_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace sorv {

// Appends the words of the UTF-8 text `field` to `words`. The text must be
// valid UTF-8 (CsvReader checks); invalid bytes raise CliError.
void SplitWords(std::string_view field, bool fold_case, std::vector<std::u16string>& words);

// Writes `value` as one CSV field, quoted when it holds the delimiter, a
// quote, a line break or blanks at either end.
void AppendCsvField(std::string& line, std::string_view value, char delimiter);

}  // namespace sorv

#endif  // SORV_TOOLS_TEXT_WORDS_H_
