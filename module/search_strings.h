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

#include <algorithm>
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

  // A summary of the string that Get(id) compares: its length (cut to 8
  // bits, as verification takes it) in the top byte and the classes of its
  // characters below. See SignatureOf.
  uint64_t Signature(uint32_t id) const { return m_signatures[id]; }

  // The length of `s` cut to 8 bits in the top byte; bit c % 56 set for
  // every character c among its first (length cut to 8 bits) characters.
  static uint64_t SignatureOf(std::u16string_view s);

  // A lower bound of the edit distance of two strings from their
  // signatures: each edit changes the length by at most one, and removes at
  // most one character class that only one of them has, on either side.
  static uint32_t DistanceBound(uint64_t a, uint64_t b) {
    constexpr uint64_t kClasses = (uint64_t{1} << 56) - 1;
    const uint32_t la = static_cast<uint32_t>(a >> 56), lb = static_cast<uint32_t>(b >> 56);
    const uint32_t lengths = la > lb ? la - lb : lb - la;
    const uint32_t onlyA = static_cast<uint32_t>(__builtin_popcountll(a & ~b & kClasses));
    const uint32_t onlyB = static_cast<uint32_t>(__builtin_popcountll(b & ~a & kClasses));
    return std::max({lengths, onlyA, onlyB});
  }

  // Hints that Signature(id) follows soon.
  void PrefetchSignature(uint32_t id) const { __builtin_prefetch(&m_signatures[id]); }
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
  std::vector<uint64_t> m_signatures;  // one per string
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_STRINGS_H_
