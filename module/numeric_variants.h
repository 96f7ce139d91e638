// Numeric variants of a short digit string.
//
// A number typed by hand is often off by one digit: one inserted, one
// missing, one wrong or two swapped. The module search looks up every such
// variant of a short numeric query word in its key hash table; this unit
// only enumerates the variants, in the order in which the module appends
// them, and leaves the lookup to its caller.
//
// Thread safety: stateless; any number of threads may enumerate at once.
#ifndef PELK_SORV2_MODULE_NUMERIC_VARIANTS_H_
#define PELK_SORV2_MODULE_NUMERIC_VARIANTS_H_

#include <cstddef>
#include <string_view>

namespace Pelk {
namespace Sorv2 {

// Which one-digit edits to enumerate.
struct NumericEdits {
  bool insertion = true;
  bool deletion = true;
  bool substitution = true;
  bool transposition = true;
};

// Words of this length or longer have no variants.
inline constexpr size_t kMaxNumericVariantWordLen = 39;

// Calls visit(variant, score) for every variant of `word` that differs from
// it, in this order: all insertions (position by position, digit by digit,
// score len / (len + 1)); then for each position p the substitutions of
// character p, the exchange of characters p and p + 1 and the deletion of
// character p (score (len - 1) / len). Of a run of equal characters only the
// last is deleted, so each deletion result is visited once; other variants
// may repeat (inserting "1" before or after a "1" gives the same string).
//
// `variant` is only valid during the call and is followed by a zero
// character (variant.data()[variant.size()] == 0), so it can be handed to
// lookups that compare up to a terminator.
template <typename Visit>
void ForEachNumericVariant(std::u16string_view word, const NumericEdits& edits, Visit&& visit) {
  const size_t len = word.size();
  if (len >= kMaxNumericVariantWordLen) return;
  // One character more than the longest insertion result, for the terminator.
  char16_t buf[kMaxNumericVariantWordLen + 2];

  if (edits.insertion) {
    const float score = static_cast<float>(len) / static_cast<float>(len + 1);
    for (size_t p = 0; p <= len; ++p) {
      word.copy(buf, p);
      word.copy(buf + p + 1, len - p, p);
      buf[len + 1] = 0;
      for (char16_t d = u'0'; d <= u'9'; ++d) {
        buf[p] = d;
        visit(std::u16string_view(buf, len + 1), score);
      }
    }
  }
  if (len == 0) return;

  const float score = static_cast<float>(len - 1) / static_cast<float>(len);
  word.copy(buf, len);
  buf[len] = 0;
  for (size_t p = 0; p < len; ++p) {
    const char16_t here = word[p];
    const char16_t next = p + 1 < len ? word[p + 1] : char16_t{0};
    if (edits.substitution) {
      for (char16_t d = u'0'; d <= u'9'; ++d) {
        if (d == here) continue;
        buf[p] = d;
        visit(std::u16string_view(buf, len), score);
      }
      buf[p] = here;
    }
    if (edits.transposition && p + 1 < len && here != next) {
      buf[p] = next;
      buf[p + 1] = here;
      visit(std::u16string_view(buf, len), score);
      buf[p] = here;
      buf[p + 1] = next;
    }
    if (edits.deletion && next != here) {
      char16_t shorter[kMaxNumericVariantWordLen + 1];
      word.copy(shorter, p);
      word.copy(shorter + p, len - p - 1, p + 1);
      shorter[len - 1] = 0;
      visit(std::u16string_view(shorter, len - 1), score);
    }
  }
}

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_NUMERIC_VARIANTS_H_
