// Queries per second of a `sorv` project searched with the tool's search
// defaults by one host thread and by ten at once.
//
// The project and its queries come from the tool:
//   sorv gen --records 1000000 --queries 2000
//   sorv build records.csv project.db
//   SORV_BENCH_PROJECT=project.db SORV_BENCH_QUERIES=queries.csv tool_throughput_bench
// Every benchmark answers all queries once (the host threads take them in
// turn) and reports queries per second, the median and 99th-percentile
// latency in microseconds, and the CPU time of all threads per query in
// microseconds (the work, apart from how many cores the machine could give);
// with several threads also how much slower, on average, the threads' first
// queries ran than on the one thread (first_extra_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/process_cpu.h"
#include "pelk/sorv2/host.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/project.h"
#include "tools/sorv/query_runner.h"

namespace {

struct Workload {
  std::unique_ptr<sorv::Project> project;
  std::vector<std::vector<sorv::QueryTerm>> queries;
};

Workload* Load() {
  static Workload* workload = [] {
    const char* project = std::getenv("SORV_BENCH_PROJECT");
    const char* queries = std::getenv("SORV_BENCH_QUERIES");
    if (!project || !queries) return static_cast<Workload*>(nullptr);
    auto* w = new Workload;
    w->project = std::make_unique<sorv::Project>(project);
    sorv::CsvReader csv(queries, ',');
    const auto& layout = w->project->layout();
    std::vector<std::pair<uint16_t, size_t>> columns;
    for (size_t i = 0; i < layout.search_columns.size(); ++i) {
      columns.emplace_back(static_cast<uint16_t>(i + 1),
                           csv.ColumnIndex(layout.columns[layout.search_columns[i]]));
    }
    std::vector<std::string> fields;
    while (csv.Next(fields)) {
      std::vector<sorv::QueryTerm> terms;
      for (const auto& [field, column] : columns) terms.push_back({field, fields[column]});
      w->queries.push_back(std::move(terms));
    }
    return w;
  }();
  return workload;
}

void BM_ToolQueries(benchmark::State& state) {
  Workload* w = Load();
  if (!w) {
    state.SkipWithError("set SORV_BENCH_PROJECT and SORV_BENCH_QUERIES");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  const Pelk::Sorv2::Host::QueryOptions options;
  std::vector<double> latencies(w->queries.size());
  double seconds = 0;
  double cpuMicros = 0;
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    const double cpuStart = bench_support::ProcessCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; ++t) {
      hosts.emplace_back([&] {
        sorv::QueryRunner runner(*w->project, options);
        for (size_t i; (i = next++) < w->queries.size();) {
          const auto begin = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(runner.Run(w->queries[i]));
          latencies[i] = std::chrono::duration<double, std::micro>(
                             std::chrono::steady_clock::now() - begin)
                             .count();
        }
      });
    }
    for (std::thread& h : hosts) h.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuMicros = bench_support::ProcessCpuMicros() - cpuStart;
  }
  // The first `threads` queries are the first that the host threads run:
  // their latency above that of the same queries on the one thread that ran
  // them before shows what a thread's first search costs beyond the others.
  // Query 0 is left out: on the one thread it was the process's first search,
  // which also built what a database builds at its first search.
  static std::vector<double> single;
  if (threads == 1) single = latencies;
  if (threads > 1 && single.size() >= static_cast<size_t>(threads)) {
    double extra = 0;
    for (int i = 1; i < threads; ++i) extra += latencies[i] - single[i];
    state.counters["first_extra_us"] = extra / (threads - 1);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["qps"] = static_cast<double>(w->queries.size()) / seconds;
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["cpu_us"] = cpuMicros / static_cast<double>(w->queries.size());
}
BENCHMARK(BM_ToolQueries)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
