// Approximate index: building, and searching with typo'd name queries, over
// 100,000 and 1,000,000 distinct name-like strings.
//
// Counters: bytes_per_string is the fixated index's memory per stored
// string; results the mean number of candidates per query; scanned_bytes
// the column bytes a query streams from the banks of its length window
// (the rate of it shows how close a query runs to memory speed).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pelk/sorv2/matching/ace.h"
#include "tests/matching/sample_names.h"

namespace {

using Pelk::Sorv2::ACE;
using Pelk::Sorv2::QueryParameters;
using Pelk::Sorv2::ResItem;
using Pelk::Sorv2::Taker2Parameters;

using Pelk::Sorv2::samples::DistinctNames;
using Pelk::Sorv2::samples::Typo;

struct Index {
  Taker2Parameters params;
  std::unique_ptr<ACE> ace;
  std::vector<std::u16string> names;
  std::vector<std::u16string> queries;
};

Index& IndexOf(size_t count) {
  static std::map<size_t, std::unique_ptr<Index>> built;
  auto& index = built[count];
  if (!index) {
    index = std::make_unique<Index>();
    index->names = DistinctNames(count, 17);
    index->ace = std::make_unique<ACE>(index->params);
    for (uint32_t id = 0; id < index->names.size(); ++id) {
      const std::u16string& s = index->names[id];
      index->ace->Insert(static_cast<uint8_t>(s.size()), s.c_str(), id);
    }
    index->ace->Fixate();
    std::mt19937 rng(99);
    for (int i = 0; i < 4096; ++i) {
      index->queries.push_back(Typo(index->names[rng() % index->names.size()], rng));
    }
  }
  return *index;
}

// Column bytes a query of `length` characters streams: one word per column
// it reads, per word of rows, over the banks of its window.
double ScannedBytes(const ACE& ace, size_t length) {
  static const int kBelow[] = {0, 0, 0, 0, 0, 1, 2, 2, 2, 3, 3, 3, 3, 4};
  static const int kAbove[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5};
  const int n = static_cast<int>(std::min<size_t>(length, 64));
  const int k = std::min(n, 13);
  double bytes = 0;
  for (int b = std::max(4, n - kBelow[k]); b <= std::min(63, n + kAbove[k]); ++b) {
    bytes += 8.0 * ace.GetProc().GetBankWords(b) * (2 * (n + 1) + 2 + 1);
  }
  return bytes;
}

void BM_AceBuild(benchmark::State& state) {
  const auto names = DistinctNames(static_cast<size_t>(state.range(0)), 17);
  for (auto _ : state) {
    Taker2Parameters params;
    ACE ace(params);
    for (uint32_t id = 0; id < names.size(); ++id) {
      ace.Insert(static_cast<uint8_t>(names[id].size()), names[id].c_str(), id);
    }
    ace.Fixate();
    benchmark::DoNotOptimize(ace.GetRowsCount());
    state.counters["bytes_per_string"] =
        static_cast<double>(ace.GetProc().GetMemoryBytes()) / ace.GetRowsCount();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_AceBuild)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AceSearchTypo(benchmark::State& state) {
  Index& index = IndexOf(static_cast<size_t>(state.range(0)));
  QueryParameters qp;
  std::vector<ResItem> results;
  size_t next = 0;
  double found = 0;
  double scanned = 0;
  for (auto _ : state) {
    const std::u16string& q = index.queries[next];
    next = (next + 1) % index.queries.size();
    found += index.ace->Search(static_cast<uint8_t>(q.size()), q.c_str(), results, qp);
    benchmark::DoNotOptimize(results.data());
  }
  for (size_t i = 0; i < index.queries.size(); ++i) {
    scanned += ScannedBytes(*index.ace, index.queries[i].size());
  }
  const double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["results"] = found / iterations;
  state.counters["scanned_bytes"] = scanned / index.queries.size();
  state.counters["scan_rate"] = benchmark::Counter(
      scanned / index.queries.size() * iterations, benchmark::Counter::kIsRate,
      benchmark::Counter::kIs1024);
  state.counters["bytes_per_string"] =
      static_cast<double>(index.ace->GetProc().GetMemoryBytes()) / index.ace->GetRowsCount();
}
BENCHMARK(BM_AceSearchTypo)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
