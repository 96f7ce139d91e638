// A small host of the record-search library: shows the build parameters,
// classifies the words given on the command line and reports a library
// error the way a host catches it.
#include <cstdio>
#include <sstream>
#include <string>

#include "pelk/sorv2.h"

using Pelk::BaseException;
using Pelk::Sorv2::GetStrType;
using Pelk::Sorv2::Taker2Parameters;

namespace {

// Command-line words are UTF-8; the library works on UTF-16 units.
std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      len = 2;
    }
    for (size_t k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Taker2Parameters params;
  std::printf("Build parameters:\n");
  params.PrintTakeParameter(stdout);

  std::ostringstream section;
  params.Save(&section);
  std::printf("parameters section: %zu bytes\n", section.str().size());

  for (int i = 1; i < argc; ++i) {
    std::printf("%s: string type %d\n", argv[i],
                static_cast<int>(GetStrType(FromUtf8(argv[i]), Taker2Parameters::MIN_EXACT_SUBSTR())));
  }

  // A section from a newer version of the library is refused.
  std::string newer = section.str();
  newer[0] = 2;
  std::istringstream in(newer);
  try {
    params.Load(&in);
    std::printf("unexpected: a newer section was accepted\n");
    return 1;
  } catch (const BaseException& e) {
    std::printf("error %d: %s\n", static_cast<int>(e.GetErrorId()), e.what());
  }
  return 0;
}
