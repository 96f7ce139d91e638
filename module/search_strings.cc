/*
 * Flattens a text store into one character array plus the start of each string, so strings of 3, 0
 * and 2 units give the starts 0, 3, 3, 5.
 */
#include "module/search_strings.h"

#include <limits>

#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

std::shared_ptr<const SearchStrings> SearchStrings::Copy(const TextStore& store) {
  std::shared_ptr<SearchStrings> copy(new SearchStrings());
  const uint32_t n = store.GetSize();
  copy->m_starts.reserve(uint64_t{n} + 1);
  for (uint32_t id = 0; id < n; ++id) {
    copy->m_starts.push_back(static_cast<uint32_t>(copy->m_chars.size()));
    unsigned char len8 = 0;
    const char16_t* s = store.GetTextItemPtr(id, &len8);
    // A null string adds no characters but keeps its start, so IDs stay aligned and Get returns an
    // empty view.
    if (s) copy->m_chars.insert(copy->m_chars.end(), s, s + store.GetTextItemLen(id));
    // Checked after each append, so the next start, or the final end, always fits its 32-bit cast.
    if (copy->m_chars.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  }
  copy->m_starts.push_back(static_cast<uint32_t>(copy->m_chars.size()));
  copy->m_chars.shrink_to_fit();
  return copy;
}

}  // namespace Sorv2
}  // namespace Pelk
