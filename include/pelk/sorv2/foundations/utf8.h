// Conversion between UTF-8 text (paths, messages, files, command lines) and
// the 16-bit code units of word text. Characters beyond the Basic Multilingual
// Plane become surrogate pairs; invalid UTF-8 is refused, never guessed at.
#ifndef PELK_SORV2_FOUNDATIONS_UTF8_H_
#define PELK_SORV2_FOUNDATIONS_UTF8_H_

#include <optional>
#include <string>
#include <string_view>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// Whether `text` is valid UTF-8 (the test Utf8ToUtf16 makes), without
// building the converted text.
PELK_SORV_API bool IsValidUtf8(std::string_view text);

// Returns the UTF-16 form of `text`, or nothing when `text` is not valid
// UTF-8 (bad lead or continuation byte, overlong form, surrogate code point,
// value above U+10FFFF, or a sequence cut short).
PELK_SORV_API std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Returns the UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD.
PELK_SORV_API std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_UTF8_H_
