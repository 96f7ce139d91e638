// Small helpers of the storage tests: byte fixtures and error codes.
#ifndef PELK_TESTS_STORAGE_TEST_BYTES_H_
#define PELK_TESTS_STORAGE_TEST_BYTES_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "pelk/base.h"

namespace Pelk::Sorv2::testing {

// The values as 32-bit little-endian bytes.
inline std::string U32s(std::initializer_list<uint32_t> values) {
  std::string out;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  return out;
}

// The code of the library exception that `call` raises, or 0.
template <class Call>
int32_t CodeOf(Call&& call) {
  try {
    call();
  } catch (const BaseException& e) {
    return e.GetErrorId();
  }
  return 0;
}

}  // namespace Pelk::Sorv2::testing

#endif  // PELK_TESTS_STORAGE_TEST_BYTES_H_
