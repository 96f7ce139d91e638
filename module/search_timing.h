// Time spent in the stages of one module search, for the module log.
#ifndef PELK_SORV2_MODULE_SEARCH_TIMING_H_
#define PELK_SORV2_MODULE_SEARCH_TIMING_H_

#include <chrono>
#include <cstdint>

namespace Pelk {
namespace Sorv2 {

using SearchClock = std::chrono::steady_clock;

// The three accumulators of the per-word loop.
struct RetrievalTimes {
  SearchClock::duration exact{};        // hash lookups and their occurrences
  SearchClock::duration approximate{};  // numeric variants, the approximate index
  SearchClock::duration verification{};  // Levenshtein confirmation and its occurrences
};

inline int64_t Milliseconds(SearchClock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_TIMING_H_
