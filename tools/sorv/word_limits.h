// Words the library leaves out of a record, so that `sorv build` can say how
// many of the words it was given it could not store.
#ifndef SORV_TOOLS_WORD_LIMITS_H_
#define SORV_TOOLS_WORD_LIMITS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelk/sorv2/host/database.h"

namespace sorv {

// The longest word (in UTF-16 units) the library stores.
inline constexpr unsigned kLongestStoredWord = 254;

// True when the library leaves `word` out of a record: longer than
// kLongestStoredWord, or one symbol repeated.
bool IsIgnoredWord(std::u16string_view word);

// How many words of `fields`, split as the database splits them, the
// library leaves out. `words` is working space.
uint64_t CountIgnoredWords(std::span<const Pelk::Sorv2::Host::FieldText> fields,
                           Pelk::Sorv2::Host::Case word_case, std::vector<std::u16string>& words);

}  // namespace sorv

#endif  // SORV_TOOLS_WORD_LIMITS_H_
