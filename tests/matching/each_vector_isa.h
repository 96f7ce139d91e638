// Runs a check once per compiled form of the vector kernels that this CPU
// can run, so that the baseline form is tested on an AVX2 machine too.
#ifndef SORV_TESTS_MATCHING_EACH_VECTOR_ISA_H_
#define SORV_TESTS_MATCHING_EACH_VECTOR_ISA_H_

#include <gtest/gtest.h>

#include <vector>

#include "matching/vector_isa.h"

namespace Pelk::Sorv2 {

inline std::vector<VectorIsa> RunnableVectorIsas() {
  std::vector<VectorIsa> forms{VectorIsa::kBaseline};
  if (CpuHasAvx2()) forms.push_back(VectorIsa::kAvx2);
  return forms;
}

template <typename Check>
void ForEachVectorIsa(Check check) {
  for (VectorIsa isa : RunnableVectorIsas()) {
    SCOPED_TRACE(isa == VectorIsa::kAvx2 ? "AVX2 form" : "baseline form");
    const VectorIsa before = SetVectorIsaForTesting(isa);
    check();
    SetVectorIsaForTesting(before);
  }
}

}  // namespace Pelk::Sorv2

#endif  // SORV_TESTS_MATCHING_EACH_VECTOR_ISA_H_
