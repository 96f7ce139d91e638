// libFuzzer target: see fuzz_entries.h (ModuleFile).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_entries.h"

// Passes the fuzzer's bytes on as a view; ModuleFile itself makes the file and stream copies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sorv_fuzz::ModuleFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
