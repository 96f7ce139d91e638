// Short words with typing errors: the deletion-neighbourhood matcher against
// a bit-parallel scan of the stored strings of nearby lengths (the other
// structure that serves the same question), over name-like strings of 1 to
// 10 letters. Reports the matcher's build time and bytes per string too.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "matching/edit_distance.h"
#include "pelk/sorv2/matching/short_word_matcher.h"

namespace {

using Pelk::Sorv2::EditDistancePattern;
using Pelk::Sorv2::ShortWordMatcher;

std::u16string RandomName(std::mt19937& rng) {
  static const char* const kSyllables[] = {"an", "be", "ca", "do", "el", "fi", "ga", "ho", "in",
                                           "jo", "ka", "li", "mo", "na", "or", "pe", "ri", "sa",
                                           "th", "us", "vi", "wa", "ye", "zo", "x", "e"};
  std::u16string s;
  const int parts = 1 + static_cast<int>(rng() % 5);
  for (int i = 0; i < parts; ++i)
    for (const char* c = kSyllables[rng() % std::size(kSyllables)]; *c; ++c) s.push_back(*c);
  if (s.size() > ShortWordMatcher::kMaxStoredLen) s.resize(ShortWordMatcher::kMaxStoredLen);
  return s;
}

struct Sample {
  std::vector<std::u16string> stored;
  std::vector<std::u16string> queries;  // stored strings with one typing error
};

const Sample& SampleOf(size_t n) {
  static std::array<Sample, 2> samples;
  Sample& s = samples[n > 100000];
  if (!s.stored.empty()) return s;
  std::mt19937 rng(13);
  for (size_t i = 0; i < n; ++i) s.stored.push_back(RandomName(rng));
  for (size_t i = 0; i < 1024; ++i) {
    std::u16string q = s.stored[rng() % n];
    if (q.size() > 2) std::swap(q[rng() % (q.size() - 1)], q[q.size() - 1]);
    if (q.size() <= ShortWordMatcher::kMaxWordLen) s.queries.push_back(q);
  }
  return s;
}

void BM_DeletionNeighbourhood(benchmark::State& state) {
  const Sample& sample = SampleOf(static_cast<size_t>(state.range(0)));
  ShortWordMatcher matcher;
  for (size_t i = 0; i < sample.stored.size(); ++i) matcher.Add(sample.stored[i], static_cast<uint32_t>(i));
  matcher.Finish();
  std::vector<ShortWordMatcher::Match> out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    matcher.Search(sample.queries[i++ % sample.queries.size()], out);
    found += out.size();
  }
  state.counters["bytes_per_string"] = static_cast<double>(matcher.MemoryBytes()) / sample.stored.size();
  state.counters["matches"] = static_cast<double>(found) / state.iterations();
}

void BM_BuildDeletionNeighbourhood(benchmark::State& state) {
  const Sample& sample = SampleOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ShortWordMatcher matcher;
    for (size_t i = 0; i < sample.stored.size(); ++i) matcher.Add(sample.stored[i], static_cast<uint32_t>(i));
    matcher.Finish();
    benchmark::DoNotOptimize(matcher.size());
  }
}

// The scan: stored strings grouped by length, each group within two of the
// word's length compared by the bit-parallel distance with an early stop.
void BM_LengthGroupedScan(benchmark::State& state) {
  const Sample& sample = SampleOf(static_cast<size_t>(state.range(0)));
  std::vector<std::vector<std::u16string>> byLength(ShortWordMatcher::kMaxStoredLen + 1);
  for (const auto& s : sample.stored) byLength[s.size()].push_back(s);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const std::u16string& word = sample.queries[i++ % sample.queries.size()];
    const uint32_t k = ShortWordMatcher::EditsAllowed(word.size());
    const EditDistancePattern pattern(word);
    for (size_t len = word.size() > k ? word.size() - k : 0; len <= word.size() + k && len < byLength.size(); ++len)
      for (const auto& s : byLength[len]) found += pattern.Distance(s, k) <= k;
  }
  state.counters["matches"] = static_cast<double>(found) / state.iterations();
}

BENCHMARK(BM_DeletionNeighbourhood)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_LengthGroupedScan)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_BuildDeletionNeighbourhood)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
