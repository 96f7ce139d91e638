// libFuzzer target: see fuzz_entries.h (DatabaseStream).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_entries.h"

// Passes the fuzzer's bytes on as a view, without a copy; findings abort inside DatabaseStream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sorv_fuzz::DatabaseStream(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
