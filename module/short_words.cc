// The module's short-word matcher: every stored string that a typing error
// in a short query word can reach, numbers aside (numeric words have their
// own variants).
#include <cstdlib>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "foundations/positional_file.h"
#include "module/module_view.h"
#include "module/search_state.h"
#include "module/word_rules.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/short_word_matcher.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

// The length is tested first, so longer strings are turned away without finding their type.
bool TakenByShortWords(std::u16string_view stored) {
  if (stored.size() > ShortWordMatcher::kMaxStoredLen) return false;
  const eStrType type = GetStrType(stored, 1);
  return type != eStrDigits && type != eStrNumber;
}

// Holds the mutex through the whole build, so searches arriving meanwhile wait and then share the
// result. Only the number of strings tells whether the matcher is current: built over 100 strings,
// it is replaced once the store reports 101. A search still using the former matcher keeps it
// alive through its shared_ptr.
std::shared_ptr<const ShortWordMatcher> SearchState::ShortWords(const ModuleView& module) const {
  std::lock_guard<std::mutex> lock(m_shortWordsMutex);
  const TextStore* texts = module.textStore;
  if (!texts) return nullptr;
  const uint32_t n = texts->GetSize();
  if (m_shortWords && m_shortWordsCount == n) return m_shortWords;
  auto matcher = std::make_shared<ShortWordMatcher>();
  std::optional<PositionalStream> stream;
  if (module.file) stream.emplace(*module.file);
  const bool copies = module.IsDiskBased() || texts->IsDiskMode();
  for (uint32_t id = 0; id < n; ++id) {
    unsigned char len = 0;
    if (copies) {
      // The copy is released with free, not delete, when the iteration ends, so `text` must not be
      // used beyond it.
      std::unique_ptr<char16_t, decltype(&std::free)> s(
          stream ? texts->GetTextItemCopy(&*stream, id, &len) : texts->GetTextItemCopy(id, &len),
          &std::free);
      if (!s) continue;
      const std::u16string_view text(s.get(), len);
      if (TakenByShortWords(text)) matcher->Add(text, id);
    } else {
      const char16_t* s = texts->GetTextItemPtr(id, &len);
      // `len` has only 8 bits; a string of 300 units cannot match it and is skipped rather than
      // added cut short.
      if (!s || texts->GetTextItemLen(id) != len) continue;
      const std::u16string_view text(s, len);
      if (TakenByShortWords(text)) matcher->Add(text, id);
    }
  }
  matcher->Finish();
  // Published only after Finish, so an exception during the build leaves the former matcher and
  // its count in place.
  m_shortWords = std::move(matcher);
  m_shortWordsCount = n;
  return m_shortWords;
}

}  // namespace Sorv2
}  // namespace Pelk
