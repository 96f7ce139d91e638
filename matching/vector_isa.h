// Which compiled form of the kernels runs: the approximate engine's bank
// scan (sliced counters and the window scorer inlined into it), the code
// counts of its banks and the bit-parallel edit distance of verification
// are compiled twice, once for any x86-64 CPU and once for AVX2 with BMI1,
// BMI2 and POPCNT (a part of the x86-64-v3 level), so that one binary runs
// everywhere and still uses the wide form where the CPU has it.
//
// The form is chosen once, at first use: AVX2 when the CPU and the
// operating system offer it, unless the environment sets
// SORV_VECTOR_ISA=baseline (for comparing the forms, or for ruling one
// out). Both forms give identical answers.
//
// Thread safety: ActiveVectorIsa may be called from any thread.
// SetVectorIsaForTesting must not race with kernels that are running.
#ifndef PELK_SORV2_MATCHING_VECTOR_ISA_H_
#define PELK_SORV2_MATCHING_VECTOR_ISA_H_

// Compiles a function for the AVX2 form. Everything it calls that should
// share that form must be inlined into it (SORV_KERNEL_INLINE): a function
// that is not inlined runs in the baseline form, so no AVX2 instruction
// ever leaks into code that a baseline CPU may run.
#define SORV_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define SORV_KERNEL_INLINE __attribute__((always_inline)) inline

namespace Pelk::Sorv2 {

enum class VectorIsa {
  kBaseline,  // x86-64: SSE2
  kAvx2,
};

// The form the kernels use.
VectorIsa ActiveVectorIsa();

// Whether this CPU (and the operating system) can run the AVX2 form.
bool CpuHasAvx2();

// Makes the kernels use `isa` from now on and returns the form used
// before; an edit distance pattern prepared before keeps its form.
// REQUIRES: isa is kBaseline or CpuHasAvx2(). For tests that run both forms
// on the same data.
VectorIsa SetVectorIsaForTesting(VectorIsa isa);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MATCHING_VECTOR_ISA_H_
