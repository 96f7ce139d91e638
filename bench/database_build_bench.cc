// Building, fixating, saving and loading a database of one million
// person-like records (about ten words each in seven fields).
//
// The benchmarks run in registration order and share their databases: the
// in-memory database is built, fixated, saved to a project file and loaded
// again; then the same records go into a disk-mode project, which is
// closed and opened again as disk-based modules. Each step runs once and
// reports records per second; the build and load steps report the heap
// bytes per record they hold, the save steps the bytes per record on disk.
//
// Set SORV_BENCH_RECORDS to build fewer records.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/person_records.h"
#include "pelk/ref.h"
#include "pelk/sorv2/database/record_search.h"

namespace {

using Pelk::Adopt;
using Pelk::Ref;
using Pelk::Sorv2::eStrType;
using Pelk::Sorv2::RecordSearch;
namespace fs = std::filesystem;
using person_records::Ascii;
using person_records::Name;
using person_records::RecordLimit;
using person_records::Rng;

// Names in these records are capitalised.
std::u16string CapitalName(uint32_t i, uint32_t syllables) {
  std::u16string s = Name(i, syllables);
  s[0] = static_cast<char16_t>(s[0] - u'a' + u'A');
  return s;
}

// All records' words in one buffer: record r has the words
// [recordStarts[r], recordStarts[r + 1]) of `offsets` and `fields`.
struct People {
  std::u16string text;
  std::vector<uint32_t> offsets;  // one more than there are words
  std::vector<uint32_t> fields;
  std::vector<uint32_t> recordStarts;

  void Add(const std::u16string& word, uint32_t field) {
    text += word;
    offsets.push_back(static_cast<uint32_t>(text.size()));
    fields.push_back(field);
  }
  uint64_t Records() const { return recordStarts.size() - 1; }
};

People Generate(uint64_t records) {
  People p;
  p.offsets.push_back(0);
  Rng rng(20261222);
  for (uint64_t r = 0; r < records; ++r) {
    p.recordStarts.push_back(static_cast<uint32_t>(p.fields.size()));
    p.Add(rng.Below(2) ? u"Herr" : u"Frau", 1);
    p.Add(CapitalName(rng.Skewed(3000, 3), 2), 2);
    if (rng.Below(4) == 0) p.Add(CapitalName(rng.Skewed(3000, 3), 2), 2);
    p.Add(CapitalName(rng.Skewed(80000, 3), 3), 3);
    p.Add(CapitalName(rng.Skewed(20000, 3), 2) + u"strasse", 4);
    p.Add(Ascii(std::to_string(1 + rng.Skewed(200, 3))), 4);
    const uint32_t place = rng.Skewed(8000, 3);
    p.Add(Ascii(std::to_string(10000 + place * 11)), 5);
    p.Add(CapitalName(place, 2), 5);
    p.Add(Ascii(std::to_string(1 + rng.Below(28)) + "." + std::to_string(1 + rng.Below(12)) +
                "." + std::to_string(1930 + rng.Below(80))),
          6);
    p.Add(u"0" + Ascii(std::to_string(1500000000ull + rng.Below(900000000))), 7);
  }
  p.recordStarts.push_back(static_cast<uint32_t>(p.fields.size()));
  return p;
}

const People& SharedPeople() {
  static const People people = Generate(RecordLimit());
  return people;
}

size_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void InsertAll(RecordSearch* db, const People& p) {
  std::u16string word;
  for (uint64_t r = 0; r < p.Records(); ++r) {
    db->InsertRecordHead(r + 1);
    for (uint32_t w = p.recordStarts[r]; w < p.recordStarts[r + 1]; ++w) {
      word.assign(p.text, p.offsets[w], p.offsets[w + 1] - p.offsets[w]);
      db->InsertItem(word, p.fields[w], eStrType{}, false);
    }
    db->InsertRecord();
  }
}

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("database_build_bench_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

uint64_t FolderBytes() {
  uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(Folder())) bytes += e.file_size();
  return bytes;
}

void Report(benchmark::State& state, uint64_t records) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["records"] = static_cast<double>(records);
}

const std::string noLog;
Ref<RecordSearch> memoryDb;
size_t heapWithoutDb = 0;
Ref<RecordSearch> diskDb;

void BM_BuildInMemory(benchmark::State& state) {
  const People& p = SharedPeople();
  for (auto _ : state) {
    heapWithoutDb = HeapBytes();
    memoryDb =
        Adopt(RecordSearch::Create((Folder() / "memory.db").string(), false, false, false, noLog));
    InsertAll(memoryDb.get(), p);
    state.counters["heap bytes/record"] =
        static_cast<double>(HeapBytes() - heapWithoutDb) / static_cast<double>(p.Records());
    state.counters["modules"] = static_cast<double>(memoryDb->GetModuleCount());
    state.counters["distinct strings"] = memoryDb->GetTextCount(0);
  }
  Report(state, p.Records());
}

void BM_FixateInMemory(benchmark::State& state) {
  for (auto _ : state) {
    memoryDb->FixateActive();
    state.counters["heap bytes/record"] =
        static_cast<double>(HeapBytes() - heapWithoutDb) / static_cast<double>(RecordLimit());
  }
  Report(state, RecordLimit());
}

void BM_SaveInMemoryProject(benchmark::State& state) {
  for (auto _ : state) {
    memoryDb->Save(true);
    state.counters["disk bytes/record"] =
        static_cast<double>(fs::file_size(Folder() / "memory.db")) /
        static_cast<double>(RecordLimit());
  }
  memoryDb.reset();
  Report(state, RecordLimit());
}

void BM_LoadInMemoryProject(benchmark::State& state) {
  for (auto _ : state) {
    const size_t heap = HeapBytes();
    Ref<RecordSearch> db =
        Adopt(RecordSearch::Create((Folder() / "memory.db").string(), false, true, false, noLog));
    state.counters["heap bytes/record"] =
        static_cast<double>(HeapBytes() - heap) / static_cast<double>(RecordLimit());
    if (db->GetRecCount(0) != RecordLimit()) state.SkipWithError("records lost");
  }
  fs::remove(Folder() / "memory.db");
  Report(state, RecordLimit());
}

void BM_BuildAndCloseDiskProject(benchmark::State& state) {
  const People& p = SharedPeople();
  for (auto _ : state) {
    diskDb =
        Adopt(RecordSearch::Create((Folder() / "disk.db").string(), true, false, false, noLog));
    InsertAll(diskDb.get(), p);
    diskDb->FixateActive();  // fixation and the module file
    diskDb->Save(true);
    state.counters["modules"] = static_cast<double>(diskDb->GetModuleCount());
    state.counters["disk bytes/record"] =
        static_cast<double>(FolderBytes()) / static_cast<double>(p.Records());
  }
  diskDb.reset();
  Report(state, p.Records());
}

void BM_LoadDiskProject(benchmark::State& state) {
  for (auto _ : state) {
    const size_t heap = HeapBytes();
    Ref<RecordSearch> db =
        Adopt(RecordSearch::Create((Folder() / "disk.db").string(), true, true, false, noLog));
    state.counters["heap bytes/record"] =
        static_cast<double>(HeapBytes() - heap) / static_cast<double>(RecordLimit());
    if (db->GetRecCount(0) != RecordLimit()) state.SkipWithError("records lost");
  }
  fs::remove_all(Folder());
  Report(state, RecordLimit());
}

#define SORV_ONCE(fn) \
  BENCHMARK(fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
SORV_ONCE(BM_BuildInMemory);
SORV_ONCE(BM_FixateInMemory);
SORV_ONCE(BM_SaveInMemoryProject);
SORV_ONCE(BM_LoadInMemoryProject);
SORV_ONCE(BM_BuildAndCloseDiskProject);
SORV_ONCE(BM_LoadDiskProject);

}  // namespace

BENCHMARK_MAIN();
