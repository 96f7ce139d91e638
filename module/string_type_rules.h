// What the string type of a word means for a module, for building and for
// searching alike: one row per type, so the words a module keeps out of its
// approximate index are exactly the words a search does not look for there.
//
//   kept       the word is stored and searched at all (not types 9 and 13)
//   indexed    a stored word of at least minIndexed units enters the
//              approximate index, and a query word of the type is searched
//              there (unless it is numeric and short, see below)
//   numeric    a query word of at most kMaxNumericWordLen units is expanded
//              into numeric variants instead of going to the index
//   typos      a query word may go to the short-word matcher
#ifndef PELK_SORV2_MODULE_STRING_TYPE_RULES_H_
#define PELK_SORV2_MODULE_STRING_TYPE_RULES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "pelk/sorv2/foundations/str_type.h"

namespace Pelk::Sorv2 {

struct StringTypeRule {
  bool kept = true;
  bool indexed = true;
  uint8_t minIndexed = 0;
  bool numeric = false;
  bool typos = true;
};

// Numeric words up to this length are expanded into variants instead of
// going to the approximate index.
inline constexpr size_t kMaxNumericWordLen = 7;

inline constexpr std::array<StringTypeRule, 15> kStringTypeRules = [] {
  std::array<StringTypeRule, 15> rules{};
  rules[eStrShort].indexed = false;
  for (eStrType exact : {eStrType6, eStrTag, eStrClosingTag}) {
    rules[exact].indexed = false;
    rules[exact].typos = false;
  }
  for (eStrType number : {eStrDigits, eStrNumber}) {
    rules[number].minIndexed = 4;
    rules[number].numeric = true;
    rules[number].typos = false;
  }
  for (eStrType dropped : {eStrRepeated, eStrEmptyOrLong}) {
    rules[dropped].kept = false;
    rules[dropped].indexed = false;
  }
  return rules;
}();

// The row of `type`; types outside 0 ... 14 follow the row of 0.
inline const StringTypeRule& RuleOf(eStrType type) {
  const auto t = static_cast<size_t>(type);
  return kStringTypeRules[t < kStringTypeRules.size() ? t : 0];
}

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MODULE_STRING_TYPE_RULES_H_
