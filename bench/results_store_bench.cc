// Costs of the results store on the paths of a search: trimming a module's
// joined store, merge-result lookups per candidate occurrence, and merging
// the stores of the modules of a database.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pelk/ref.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk::Sorv2 {
namespace {

std::vector<ResItem64> RandomResults(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> score(0, 50000);
  std::vector<ResItem64> results(n);
  for (size_t i = 0; i < n; ++i) {
    results[i].Init(static_cast<uint16_t>(score(rng)), rng() * 1000003ull + i);
  }
  return results;
}

// Fill, sort and trim to the default 200 results at threshold 0.8.
void BM_FillAndTrimm(benchmark::State& state) {
  const std::vector<ResItem64> source = RandomResults(state.range(0), 1);
  for (auto _ : state) {
    std::vector<ResItem64> v = source;
    Ref<ResultsStore> store = Adopt(ResultsStore::Create());
    store->SwapResults(v);
    benchmark::DoNotOptimize(store->Trimm(0.8f, 200));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillAndTrimm)->Arg(1000)->Arg(10000)->Arg(100000);

// One lookup per candidate occurrence of a merging search.
void BM_ScoreFromRecID(benchmark::State& state) {
  std::vector<ResItem64> v = RandomResults(state.range(0), 2);
  std::vector<uint64_t> ids;
  for (const ResItem64& r : v) ids.push_back(r.GetRecID());
  Ref<ResultsStore> store = Adopt(ResultsStore::Create());
  store->SwapResults(v);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->FindScore(ids[i]));
    if (++i == ids.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreFromRecID)->Arg(200)->Arg(2000)->Arg(100000);

// Merging per-module stores of 200 trimmed results each.
void BM_MergeResultsStore(benchmark::State& state) {
  std::vector<std::vector<ResItem64>> sources;
  for (int m = 0; m < state.range(0); ++m) sources.push_back(RandomResults(200, 10 + m));
  std::vector<Ref<ResultsStore>> owners;
  std::vector<ResultsStore*> stores;
  for (auto& s : sources) {
    owners.push_back(Adopt(ResultsStore::Create()));
    owners.back()->InsertResults(s);
    owners.back()->Sort();
    stores.push_back(owners.back().get());
  }
  for (auto _ : state) {
    Ref<ResultsStore> merged = Adopt(ResultsStore::MergeResultsStore(stores, 200));
    benchmark::DoNotOptimize(merged->size());
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_MergeResultsStore)->Arg(4)->Arg(32)->Arg(256);

}  // namespace
}  // namespace Pelk::Sorv2

BENCHMARK_MAIN();
