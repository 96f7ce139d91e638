// SearchStrings: the strings of a fixed module laid out for verification.
//
// The verification of approximate candidates reads thousands of stored
// strings per query word, in no particular order. The text store keeps each
// string in an allocation of its own, so every read costs two dependent
// cache misses and a scan for the terminator; here all strings lie in one
// array in text-ID order with their starts beside them, which halves the
// memory a read touches and gives the length without a scan.
//
// Thread safety: immutable after construction; any number of threads may
// read.
#ifndef PELK_SORV2_MODULE_SEARCH_STRINGS_H_
#define PELK_SORV2_MODULE_SEARCH_STRINGS_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Pelk {
namespace Sorv2 {

class TextStore;

class SearchStrings {
 public:
  // A copy of every string of `store`, or null when they hold more
  // characters than 32-bit starts can address.
  // REQUIRES: the store is in memory mode and does not change afterwards.
  static std::shared_ptr<const SearchStrings> Copy(const TextStore& store);

  // The string with text ID `id`.
  // REQUIRES: id < the number of strings of the store.
  std::u16string_view Get(uint32_t id) const {
    return std::u16string_view(m_chars.data() + m_starts[id], m_starts[id + 1] - m_starts[id]);
  }

  // Hints that Get(id) follows soon: the start now, the characters once
  // the start is at hand. Verification walks its candidates in the
  // engine's order, so it asks for the starts some candidates ahead and for
  // the characters a few ahead.
  void PrefetchStart(uint32_t id) const { __builtin_prefetch(&m_starts[id]); }
  void PrefetchChars(uint32_t id) const { __builtin_prefetch(m_chars.data() + m_starts[id]); }

 private:
  SearchStrings() = default;

  std::vector<char16_t> m_chars;
  std::vector<uint32_t> m_starts;  // one per string, then the end
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_STRINGS_H_
