/*
 * Counts the words a record would lose, using the library's own splitter and classifier so that
 * the count follows its rules.
 */
#include "tools/sorv/word_limits.h"

#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/host/words.h"

namespace sorv {

bool IsIgnoredWord(std::u16string_view word) {
  const auto type =
      Pelk::Sorv2::GetStrType(word, Pelk::Sorv2::Taker2Parameters::MIN_EXACT_SUBSTR());
  return type == Pelk::Sorv2::eStrRepeated || type == Pelk::Sorv2::eStrEmptyOrLong;
}

uint64_t CountIgnoredWords(std::span<const Pelk::Sorv2::Host::FieldText> fields,
                           Pelk::Sorv2::Host::Case word_case, std::vector<std::u16string>& words) {
  uint64_t ignored = 0;
  for (const auto& field : fields) {
    // Emptied per field, so no earlier field's words are counted again.
    words.clear();
    Pelk::Sorv2::Host::SplitWords(field.text, word_case, words);
    // Each true adds 1.
    for (const auto& word : words) ignored += IsIgnoredWord(word);
  }
  return ignored;
}

}  // namespace sorv
