/*
 * Checks UTF-8 and converts text between UTF-8 and UTF-16. Validation and conversion from UTF-8
 * share one decoder, so they accept exactly the same input. The directions treat bad input
 * differently: malformed UTF-8 rejects the whole text, while an unpaired surrogate is replaced and
 * the conversion goes on.
 */
#include "pelk/sorv2/foundations/utf8.h"

#include <cstdint>

namespace Pelk::Sorv2 {

namespace {

// Decodes the character that starts at text[*i] into *cp and moves *i past
// it; false for a byte sequence that is not UTF-8.
bool DecodeOne(std::string_view text, size_t* i, uint32_t* cp) {
  // *i must be below text.size(). The cast matters where char is signed, since bytes from 0x80 up
  // would be negative.
  const auto lead = static_cast<uint8_t>(text[*i]);
  if (lead < 0x80) {
    *cp = lead;
    ++*i;
    return true;
  }
  int extra;
  uint32_t min;
  // The lead byte fixes the number of continuation bytes, and min is the smallest value that needs
  // that length. E2 82 AC has two: 0x2 becomes 0x82, then 0x20AC.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, *cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, *cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, *cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The bytes left include the lead, so they must outnumber extra.
  if (text.size() - *i <= static_cast<size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto cont = static_cast<uint8_t>(text[*i + k]);
    if ((cont & 0xC0) != 0x80) return false;
    *cp = (*cp << 6) | (cont & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the Unicode range and
  // encoded surrogates. *i has not moved yet.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
  *i += extra + 1;
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();)
    if (!DecodeOne(text, &i, &cp)) return false;
  return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(text.size());
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    if (!DecodeOne(text, &i, &cp)) return std::nullopt;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low surrogate is used up with its partner.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // An unpaired surrogate has no valid UTF-8 form, so U+FFFD, the replacement character, is
      // written instead.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace Pelk::Sorv2
