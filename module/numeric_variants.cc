/*
 * Looks up the one-digit edits of a short numeric word among the module's words and collects those
 * found as scored result items.
 */
#include "module/numeric_variants.h"

#include <optional>
#include <string_view>
#include <vector>

#include "module/module_search.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/storage/string_hash.h"

namespace Pelk {
namespace Sorv2 {

void ModuleSearch::ExpandNumQuery(uint64_t len, const char16_t* word, uint16_t qryCnt,
                                  bool insertion, bool deletion, bool substitution,
                                  bool transposition, std::vector<FullResItem>& out) const {
  // Cleared before the length check, so a word of 39 or more characters leaves the list empty.
  out.clear();
  if (len >= kMaxNumericVariantWordLen) return;
  const NumericEdits edits{insertion, deletion, substitution, transposition};
  ForEachNumericVariant(std::u16string_view(word, len), edits,
                        [&](std::u16string_view variant, float score) {
                          uint32_t key = Maestro::s_StringHashFt.GetStringHash(
                              variant.data(), static_cast<uint32_t>(variant.size()));
                          // No length is passed here, only the zero-terminated variant; one
                          // reached by two edits is appended twice.
                          const std::optional<uint32_t> id = FindWord(key, variant.data());
                          if (!id) return;
                          // A variant has at most 39 characters, so its size fits the byte.
                          out.emplace_back(*id, score, qryCnt,
                                           static_cast<uint8_t>(variant.size()), 0);
                        });
}

}  // namespace Sorv2
}  // namespace Pelk
