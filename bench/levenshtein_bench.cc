// Levenshtein similarity: the bit-parallel distance of the library against
// the plain dynamic programme, on pairs of word length (3 to 16 units, the
// second a lightly edited copy of the first, as approximate-index candidates
// are) and on longer pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "matching/edit_distance.h"
#include "pelk/sorv2/matching/levenshtein.h"

namespace {

using Pelk::Sorv2::EditDistance;
using Pelk::Sorv2::EditDistanceByRows;
using Pelk::Sorv2::Levenshtein;

// The fixed seed gives each benchmark the same pairs for the same length range, so their figures
// compare. `minLen` must be at least 1, because the edits below take a remainder by the size of
// `b`.
std::vector<std::pair<std::u16string, std::u16string>> MakePairs(uint32_t minLen, uint32_t maxLen) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> length(minLen, maxLen);
  std::uniform_int_distribution<int> letter(0, 25);
  std::vector<std::pair<std::u16string, std::u16string>> pairs(4096);
  for (auto& [a, b] : pairs) {
    a.resize(length(rng));
    for (char16_t& c : a) c = static_cast<char16_t>(u'A' + letter(rng));
    b = a;
    // Zero to two replacements; one may hit an earlier position or draw the letter already there,
    // so fewer units can really differ.
    for (int e = static_cast<int>(rng() % 3); e > 0; --e) b[rng() % b.size()] = u'A' + letter(rng);
    // Half of the copies also lose one unit, so `b` is at most three edits from `a` and at most
    // one unit shorter: a 3-unit `a` can face a 2-unit `b`.
    if (rng() % 2) b.erase(rng() % b.size(), 1);
  }
  return pairs;
}

template <uint32_t (*Distance)(const char16_t*, uint32_t, const char16_t*, uint32_t)>
void BM_Distance(benchmark::State& state) {
  const auto pairs =
      MakePairs(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  size_t i = 0;
  for (auto _ : state) {
    // The mask works as a remainder only because MakePairs returns 4096 pairs, a power of two: `i`
    // = 4096 wraps to pair 0. Change both numbers together.
    const auto& [a, b] = pairs[i++ & 4095];
    benchmark::DoNotOptimize(Distance(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                      static_cast<uint32_t>(b.size())));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Similarity(benchmark::State& state) {
  const auto pairs =
      MakePairs(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = pairs[i++ & 4095];
    benchmark::DoNotOptimize(Levenshtein::ComputeStrOvrlp(a.data(), static_cast<int>(a.size()),
                                                          b.data(), static_cast<int>(b.size())));
  }
  state.SetItemsProcessed(state.iterations());
}

void Lengths(benchmark::internal::Benchmark* b) {
  // Each pair is the inclusive minimum and maximum length of `a`, read back as range(0) and
  // range(1).
  b->Args({3, 16})->Args({17, 64})->Args({65, 255});
}

BENCHMARK(BM_Distance<EditDistance>)->Name("BitParallelDistance")->Apply(Lengths);
BENCHMARK(BM_Distance<EditDistanceByRows>)->Name("PlainMatrixDistance")->Apply(Lengths);
BENCHMARK(BM_Similarity)->Name("LevenshteinComputeStrOvrlp")->Apply(Lengths);

}  // namespace

BENCHMARK_MAIN();
