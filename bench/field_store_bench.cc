// Memory and time of the occurrence lists and the record data store: bytes
// per word occurrence while a module is built and after fixation, and the
// cost of an append and of fixation.
//
// Heap bytes are measured with glibc's allocator statistics (in-use plus
// mmapped), so every allocation the stores make is counted, vector slack
// included.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {
namespace {

size_t HeapBytes() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// Text IDs of a word stream with word-like frequencies: about a third of
// the words are strings seen once, the rest repeat strings with a skewed
// distribution.
std::vector<uint32_t> WordStream(uint32_t words) {
  std::mt19937 rng(7);
  std::vector<uint32_t> ids;
  ids.reserve(words);
  uint32_t texts = 0;
  for (uint32_t i = 0; i < words; ++i) {
    if (texts == 0 || rng() % 3 == 0) {
      ids.push_back(texts++);
    } else {
      const uint64_t pick = rng() % texts;
      ids.push_back(static_cast<uint32_t>(pick * pick / texts));
    }
  }
  return ids;
}

constexpr uint32_t kWordsPerRecord = 8;

// Fills the field store and the data store as a module does, 8 words per
// record, fields 1, 1, 2, 2, ...
void Build(const std::vector<uint32_t>& ids, FieldStore& fs, DataStore& ds) {
  uint32_t texts = 0;
  sRIHead h;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint32_t w = i % kWordsPerRecord;
    if (w == 0) ds.InsertRecordHeader(h);
    const RWIndex_t rw = ds.InsertWord(ids[i], 1 + w / 2);
    if (ids[i] == texts) {
      fs.CreateNewList(rw);
      ++texts;
    } else {
      fs.Append(ids[i], rw);
    }
    if (w == kWordsPerRecord - 1) ds.InsertRecord();
  }
}

// The field store alone: bytes per occurrence in each state.
void BM_FieldStoreAlone(benchmark::State& state) {
  const std::vector<uint32_t> ids = WordStream(static_cast<uint32_t>(state.range(0)));
  uint32_t lists = 0;
  for (uint32_t id : ids) lists = std::max(lists, id + 1);
  double building = 0, fixed = 0, nodeBytes = 0, chunkBytes = 0;
  for (auto _ : state) {
    const size_t before = HeapBytes();
    FieldStore fs(100);
    uint32_t texts = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      const RWIndex_t rw = static_cast<RWIndex_t>(i);
      if (ids[i] == texts) {
        fs.CreateNewList(rw);
        ++texts;
      } else {
        fs.Append(ids[i], rw);
      }
    }
    building = double(HeapBytes() - before);
    nodeBytes = 8.0 * fs.GetChunkCapacity();
    fs.MakeFixed();
    fixed = double(HeapBytes() - before);
    chunkBytes = 4.0 * fs.GetChunkCapacity();
  }
  // Heap bytes include the 16-byte list headers (one per string) besides
  // the node array or the chunk.
  state.counters["lists_per_occ"] = double(lists) / ids.size();
  state.counters["node_array_B_per_occ"] = nodeBytes / ids.size();
  state.counters["chunk_B_per_occ"] = chunkBytes / ids.size();
  state.counters["B_per_occ_building"] = building / ids.size();
  state.counters["B_per_occ_fixed"] = fixed / ids.size();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_FieldStoreAlone)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// The data store alone: bytes per word while building and after fixation
// (per-word text IDs dropped, arrays trimmed).
void BM_DataStoreBytesPerWord(benchmark::State& state) {
  const std::vector<uint32_t> ids = WordStream(static_cast<uint32_t>(state.range(0)));
  Taker2Parameters params;
  double building = 0, fixed = 0;
  for (auto _ : state) {
    const size_t before = HeapBytes();
    DataStore ds(params);
    sRIHead h;
    for (size_t i = 0; i < ids.size(); ++i) {
      const uint32_t w = i % kWordsPerRecord;
      if (w == 0) ds.InsertRecordHeader(h);
      ds.InsertWord(ids[i], 1 + w / 2);
      if (w == kWordsPerRecord - 1) ds.InsertRecord();
    }
    building = double(HeapBytes() - before);
    ds.Fixate(false, nullptr, nullptr);
    fixed = double(HeapBytes() - before);
  }
  state.counters["B_per_word_building"] = building / ids.size();
  state.counters["B_per_word_fixed"] = fixed / ids.size();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_DataStoreBytesPerWord)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Fixation of both stores with norms, as a module fixates.
void BM_FixateWithNorms(benchmark::State& state) {
  const std::vector<uint32_t> ids = WordStream(static_cast<uint32_t>(state.range(0)));
  Taker2Parameters params;
  TextStore ts;
  uint32_t lists = 0;
  for (uint32_t id : ids) lists = std::max(lists, id + 1);
  std::u16string text;
  for (uint32_t t = 0; t < lists; ++t) {
    text.assign(1 + t % 12, u'x');
    ts.Insert(text.c_str());
  }
  for (auto _ : state) {
    state.PauseTiming();
    FieldStore fs(100);
    DataStore ds(params);
    Build(ids, fs, ds);
    state.ResumeTiming();
    fs.MakeFixed();
    ds.Fixate(false, &fs, &ts);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_FixateWithNorms)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Saving and loading the data store in both formats, and reading records
// back through the disk format's stream accessors.
void BM_DataStoreFormats(benchmark::State& state) {
  const std::vector<uint32_t> ids = WordStream(static_cast<uint32_t>(state.range(0)));
  Taker2Parameters params;
  FieldStore fs(100);
  DataStore ds(params);
  Build(ids, fs, ds);
  ds.Fixate(false, nullptr, nullptr);
  const bool diskMode = state.range(1) != 0;
  std::string section;
  for (auto _ : state) {
    std::ostringstream out;
    ds.Save(&out, diskMode, nullptr, nullptr);
    section = out.str();
    std::istringstream in(section);
    DataStore loaded(params);
    loaded.Load(&in, diskMode);
    benchmark::DoNotOptimize(loaded.GetSize());
  }
  state.counters["section_B_per_record"] = double(section.size()) / ds.GetRecordCount();
  state.SetItemsProcessed(int64_t(state.iterations()) * ds.GetRecordCount());
}
BENCHMARK(BM_DataStoreFormats)->Args({8 << 20, 0})->Args({8 << 20, 1})->Unit(benchmark::kMillisecond);

void BM_DataStoreStreamAccess(benchmark::State& state) {
  const std::vector<uint32_t> ids = WordStream(1 << 20);
  Taker2Parameters params;
  FieldStore fs(100);
  DataStore ds(params);
  Build(ids, fs, ds);
  std::ostringstream out;
  ds.Save(&out, true, nullptr, nullptr);
  std::istringstream in(out.str());
  DataStore disk(params);
  disk.Load(&in, true);
  std::mt19937 rng(3);
  std::vector<uint32_t> fieldIDs, counts;
  float logLen, lenFreq;
  for (auto _ : state) {
    const uint32_t rec = rng() % disk.GetRecordCount();
    benchmark::DoNotOptimize(disk.GetFieldAttributes(&in, rec, fieldIDs, counts, logLen, lenFreq));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DataStoreStreamAccess);

}  // namespace
}  // namespace Pelk::Sorv2

BENCHMARK_MAIN();
