// Conversion between UTF-8 text (files, command line) and the 16-bit code
// units that the library stores. Characters beyond the Basic Multilingual
// Plane become surrogate pairs; invalid UTF-8 is refused, never guessed at.
#ifndef SORV_TOOLS_UTF8_H_
#define SORV_TOOLS_UTF8_H_

#include <optional>
#include <string>
#include <string_view>

namespace sorv {

// Returns the UTF-16 form of `text`, or nothing when `text` is not valid
// UTF-8 (bad lead or continuation byte, overlong form, surrogate code point,
// value above U+10FFFF, or a sequence cut short).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Returns the UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace sorv

#endif  // SORV_TOOLS_UTF8_H_
