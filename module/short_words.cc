// The module's short-word matcher: every stored string that a typing error
// in a short query word can reach, numbers aside (numeric words have their
// own variants).
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/short_word_matcher.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

bool IsNumber(std::u16string_view s) {
  const eStrType type = GetStrType(s, 1);
  return type == eStrDigits || type == eStrNumber;
}

}  // namespace

std::shared_ptr<const ShortWordMatcher> Maestro::ShortWords() const {
  std::lock_guard<std::mutex> lock(m_shortWordsMutex);
  if (!m_textStore) return nullptr;
  const uint32_t n = m_textStore->GetSize();
  if (m_shortWords && m_shortWordsCount == n) return m_shortWords;
  auto matcher = std::make_shared<ShortWordMatcher>();
  const bool copies = IsDiskBased() || m_textStore->IsDiskMode();
  for (uint32_t id = 0; id < n; ++id) {
    unsigned char len = 0;
    if (copies) {
      std::unique_ptr<char16_t, decltype(&std::free)> s(m_textStore->GetTextItemCopy(id, &len), &std::free);
      if (!s || len > ShortWordMatcher::kMaxStoredLen) continue;
      const std::u16string_view text(s.get(), len);
      if (!IsNumber(text)) matcher->Add(text, id);
    } else {
      const char16_t* s = m_textStore->GetTextItemPtr(id, &len);
      if (!s || len > ShortWordMatcher::kMaxStoredLen || m_textStore->GetTextItemLen(id) != len) continue;
      const std::u16string_view text(s, len);
      if (!IsNumber(text)) matcher->Add(text, id);
    }
  }
  matcher->Finish();
  m_shortWords = std::move(matcher);
  m_shortWordsCount = n;
  return m_shortWords;
}

}  // namespace Sorv2
}  // namespace Pelk
