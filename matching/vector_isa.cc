#include "matching/vector_isa.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Pelk::Sorv2 {
namespace {

VectorIsa ChooseAtStart() {
  const char* forced = std::getenv("SORV_VECTOR_ISA");
  if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return VectorIsa::kBaseline;
  return CpuHasAvx2() ? VectorIsa::kAvx2 : VectorIsa::kBaseline;
}

std::atomic<VectorIsa>& Active() {
  static std::atomic<VectorIsa> active{ChooseAtStart()};
  return active;
}

}  // namespace

bool CpuHasAvx2() {
  // libgcc's answer includes the operating system's support for the wide
  // registers, not only the CPU's feature bits.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

VectorIsa ActiveVectorIsa() { return Active().load(std::memory_order_relaxed); }

VectorIsa SetVectorIsaForTesting(VectorIsa isa) {
  return Active().exchange(isa, std::memory_order_relaxed);
}

}  // namespace Pelk::Sorv2
