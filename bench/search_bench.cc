// Searching databases of person-like records with typo'd queries.
//
// Each benchmark runs 1,000 queries once against a database of N records in
// one module or in eight (searched in parallel) and reports queries per
// second, the median and 99th-percentile latency in microseconds, the CPU
// time of all threads per query in microseconds (the work, apart from how
// well it spreads over the cores), and
// recall_at_10, the share of queries whose original record ranks within the
// first ten. The databases are built before the first benchmark that needs
// them and kept for the rest of the run.
//
// A query is the original record with one or two words changed by one
// character (replaced, dropped, doubled or two exchanged), weight 1 per
// word, any field, default query parameters otherwise.
//
// Set SORV_BENCH_RECORDS to cap the largest database (default 1,000,000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/person_records.h"
#include "bench/process_cpu.h"
#include "module/search_refs.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace {

using namespace Pelk;
using namespace Pelk::Sorv2;
using person_records::Ascii;
using person_records::Name;
using person_records::RecordLimit;
using person_records::Rng;

std::u16string Number(uint64_t value) { return Ascii(std::to_string(value)); }

struct Word {
  std::u16string text;
  uint16_t field;
};
using Person = std::vector<Word>;

// Record i: given name, surname, street and house number, postcode and
// town, date of birth; about eight words in six fields.
Person MakePerson(uint64_t i) {
  Rng rng(i * 7919 + 17);
  Person p;
  p.push_back({Name(rng.Skewed(3000, 2), 2), 1});
  if (rng.Below(4) == 0) p.push_back({Name(rng.Skewed(3000, 2), 2), 1});
  p.push_back({Name(rng.Skewed(200000, 2), 3), 2});
  p.push_back({Name(rng.Below(20000), 2) + u"strasse", 3});
  p.push_back({Number(1 + rng.Skewed(300, 2)), 3});
  p.push_back({Number(10000 + rng.Below(90000)), 4});
  p.push_back({Name(rng.Skewed(8000, 2), 2), 5});
  p.push_back({Number(19200101 + rng.Below(900) * 100 + 1 + rng.Below(28)), 6});
  return p;
}

void Typo(std::u16string& s, Rng& rng) {
  if (s.size() < 3) return;
  const size_t i = 1 + rng.Below(static_cast<uint32_t>(s.size() - 2));
  switch (rng.Below(4)) {
    case 0: s[i] = s[i] == u'e' ? u'a' : u'e'; break;
    case 1: s.erase(i, 1); break;
    case 2: s.insert(i, 1, s[i]); break;
    default: std::swap(s[i], s[i + 1]); break;
  }
}

struct QueryCase {
  uint64_t original;
  Person words;
};

std::vector<QueryCase> MakeQueries(uint64_t records) {
  Rng rng(4242 + records);
  std::vector<QueryCase> queries;
  for (int q = 0; q < 1000; ++q) {
    const uint64_t original = rng.Below(static_cast<uint32_t>(records));
    Person p = MakePerson(original);
    const uint32_t typos = 1 + rng.Below(2);
    for (uint32_t t = 0; t < typos; ++t) Typo(p[rng.Below(static_cast<uint32_t>(p.size()))].text, rng);
    queries.push_back({original + 1, std::move(p)});
  }
  return queries;
}

using DbRef = Ref<RecordSearch>;

// About `modules` modules: a module holds as many distinct strings as a
// share of the records brings.
uint32_t TextLimitFor(uint64_t records, uint32_t modules) {
  std::unordered_set<std::u16string> distinct;
  for (uint64_t i = 0; i < records / modules; ++i) {
    for (const Word& w : MakePerson(i)) distinct.insert(w.text);
  }
  return static_cast<uint32_t>(distinct.size() + 66);
}

RecordSearch& Database(uint64_t records, uint32_t modules) {
  static std::map<std::pair<uint64_t, uint32_t>, DbRef> databases;
  DbRef& db = databases[{records, modules}];
  if (!db) {
    db.reset(RecordSearch::Create(false, ""));
    if (modules > 1) db->SetModuleSizePrms(100, 1u << 24, TextLimitFor(records, modules));
    for (uint64_t i = 0; i < records; ++i) {
      db->InsertRecordHead(i + 1);
      for (const Word& w : MakePerson(i)) db->InsertItem(w.text, w.field, eStrNotGiven, false);
      db->InsertRecord();
    }
    db->FixateActive();
  }
  return *db;
}

void BM_Search(benchmark::State& state) {
  const uint64_t records = std::min<uint64_t>(state.range(0), RecordLimit());
  const uint32_t modules = static_cast<uint32_t>(state.range(1));
  RecordSearch& db = Database(records, modules);
  const std::vector<QueryCase> queries = MakeQueries(records);

  std::vector<double> latencies;
  size_t found = 0;
  double seconds = 0;
  double cpuMicros = 0;
  for (auto _ : state) {
    latencies.clear();
    found = 0;
    const double cpuStart = bench_support::ProcessCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    for (const QueryCase& c : queries) {
      const auto t0 = std::chrono::steady_clock::now();
      QueryRef q(SorvQuery::Create(eQueryTypeBoth));
      for (const Word& w : c.words) q->InsertQueryWord(w.text, 1.0f, eStrNotGiven, 0, 0);
      StoreRef r(db.SearchForRecord(q.get()));
      r->Sort();
      latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      const std::vector<ResItem64>& res = r->GetResults();
      for (size_t i = 0; i < res.size() && i < 10; ++i) found += res[i].GetRecID() == c.original;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuMicros = bench_support::ProcessCpuMicros() - cpuStart;
    state.SetIterationTime(seconds);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["records"] = static_cast<double>(records);
  state.counters["modules"] = static_cast<double>(db.GetModuleCount());
  state.counters["qps"] = queries.size() / seconds;
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["cpu_us"] = cpuMicros / queries.size();
  state.counters["recall_at_10"] = static_cast<double>(found) / queries.size();
}

BENCHMARK(BM_Search)
    ->Args({100'000, 1})
    ->Args({300'000, 1})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
