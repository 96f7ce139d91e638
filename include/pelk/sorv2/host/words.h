// How text becomes the words a database stores or a query searches: the
// text is split on blanks (space, tab, line breaks, no-break space) and,
// with Case::kFold, lower-cased with one fixed locale, so that results never
// depend on the locale of the process. Building and searching share this
// one function, so stored words and query words are always made alike.
#ifndef PELK_SORV2_HOST_WORDS_H_
#define PELK_SORV2_HOST_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "pelk/export.h"
#include "pelk/sorv2/host/options.h"

namespace Pelk::Sorv2::Host {

// Appends the words of the UTF-8 text `text` to `words`. Invalid UTF-8
// raises SorvException 1 naming the text; `words` is then unchanged.
PELK_SORV_API void SplitWords(std::string_view text, Case word_case,
                              std::vector<std::u16string>& words);

}  // namespace Pelk::Sorv2::Host

#endif  // PELK_SORV2_HOST_WORDS_H_
