#include "module/word_lookup.h"

#include <cstdlib>
#include <string_view>

#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// Colliding strings are probed at key, key + 29, key + 58, ... (wrapping).
constexpr uint32_t kKeyProbeStep = 29;

std::u16string_view UpToTerminator(const char16_t* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

}  // namespace

std::optional<uint32_t> FindStoredWord(const HashVTable& table, const TextStore& texts,
                                       std::istream* in, uint32_t& key, const char16_t* word) {
  const std::u16string_view wanted = UpToTerminator(word);
  for (;;) {
    const std::optional<uint32_t> id = in ? table.Find(in, key) : table.Find(key);
    if (!id) return std::nullopt;
    // A table read from a damaged file could name a string that is not
    // there.
    if (*id >= texts.GetSize()) throw SorvException(SorvException::InconsistentState);
    bool same;
    unsigned char len = 0;
    if (in) {
      char16_t* copy = texts.GetTextItemCopy(in, *id, &len);
      same = UpToTerminator(copy) == wanted;
      std::free(copy);
    } else {
      same = UpToTerminator(texts.GetTextItemPtr(*id, &len)) == wanted;
    }
    if (same) return id;
    key += kKeyProbeStep;
  }
}

}  // namespace Sorv2
}  // namespace Pelk
