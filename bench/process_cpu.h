// The CPU time a benchmark's process has used, for figures that stay
// comparable when other programs share the machine: wall-clock rates fall
// with the cores a busy machine gives, the work per query does not.
#ifndef PELK_SORV2_BENCH_PROCESS_CPU_H_
#define PELK_SORV2_BENCH_PROCESS_CPU_H_

#include <sys/resource.h>

namespace bench_support {

// User and system time of every thread of the process so far, in
// microseconds.
inline double ProcessCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace bench_support

#endif  // PELK_SORV2_BENCH_PROCESS_CPU_H_
