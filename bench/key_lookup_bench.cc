// The storage structures on the path of an exact word lookup and of an
// occurrence list: hashing, the key hash table in both forms, node-array
// appends and packed-list access.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/index_list.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/text_store.h"

namespace {

using namespace Pelk::Sorv2;

// A fixed seed gives the same keys in each run. They are in drawing order, not sorted, and
// duplicates are not removed.
std::vector<uint32_t> RandomKeys(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> keys(n);
  for (uint32_t& k : keys) k = rng();
  return keys;
}

void BM_StringHash(benchmark::State& state) {
  static const StringHash hasher;
  const std::u16string word = u"Bahnhofstrasse";
  for (auto _ : state) benchmark::DoNotOptimize(hasher.GetStringHash(word));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringHash);

void BM_HashVTableInsert(benchmark::State& state) {
  const auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    // A fresh table per iteration keeps the inserts from meeting keys of the previous one; its
    // construction and destruction are timed as well.
    HashVTable table(100);
    for (uint32_t i = 0; i < keys.size(); ++i) table.Add(keys[i], i);
    benchmark::DoNotOptimize(table.GetFilled());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashVTableInsert)->Arg(100000);

// range(1): 0 building form, 1 fixed form in memory, 2 fixed form on disk.
void BM_HashVTableSearch(benchmark::State& state) {
  const auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 2);
  HashVTable table(100);
  for (uint32_t i = 0; i < keys.size(); ++i) table.Add(keys[i], i);
  std::stringstream stream;
  std::unique_ptr<HashVTable> disk;
  // The disk case needs both steps in this order: with range(1) = 2 the table is first brought
  // into its fixed form here and then saved and reopened below. With 1 only this step runs, with 0
  // neither does.
  if (state.range(1) >= 1) table.CreateIndLists();
  if (state.range(1) == 2) {
    table.Save(&stream);
    disk = std::make_unique<HashVTable>(&stream, true);
  }
  size_t i = 0;
  for (auto _ : state) {
    // The lookups cycle through the keys that were added, so the benchmark measures hits and no
    // misses. The disk form reads from a string stream in memory, which leaves device access out
    // of the time.
    const uint32_t k = keys[i++ % keys.size()];
    benchmark::DoNotOptimize(disk ? disk->Find(&stream, k) : table.Find(k));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashVTableSearch)->Args({100000, 0})->Args({100000, 1})->Args({100000, 2});

void BM_NodeArrayAppend(benchmark::State& state) {
  const uint32_t lists = 100000;
  const uint32_t appends = 1000000;
  std::mt19937 rng(3);
  std::vector<uint32_t> target(appends);
  for (uint32_t& t : target) t = rng() % lists;
  for (auto _ : state) {
    std::vector<IndexList> all(lists);
    // The lists share this one array and the counter next. push_back() gets only a raw pointer and
    // cannot enlarge the vector, so it is sized up front with two nodes per append. With 1000000
    // appends over 100000 lists, a list receives ten values on average.
    std::vector<sll> nodes(2 * appends);
    uint32_t next = 0;
    for (uint32_t a = 0; a < appends; ++a) all[target[a]].push_back(a, nodes.data(), &next);
    benchmark::DoNotOptimize(next);
  }
  state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(BM_NodeArrayAppend);

// A packed sorted key list read one element at a time (with checkpoints)
// and whole.
void BM_PackedElement(benchmark::State& state) {
  auto keys = RandomKeys(100000, 4);
  std::sort(keys.begin(), keys.end());
  IndexList list(keys.data(), static_cast<uint32_t>(keys.size()), 1);
  std::mt19937 rng(5);
  for (auto _ : state) {
    // The index must stay below the list length, so this 100000 has to match the number of keys
    // drawn above. Drawing the index is part of the measured time.
    benchmark::DoNotOptimize(list.Element(rng() % 100000));
  }
  state.SetItemsProcessed(state.iterations());
  // The size is taken from the serialized list after the timed loop, divided by the number of
  // keys; a plain uint32_t array would need 4 bytes per value.
  state.counters["packed_bytes_per_value"] = [&] {
    std::ostringstream out;
    list.Write(&out);
    return static_cast<double>(out.str().size()) / keys.size();
  }();
}
BENCHMARK(BM_PackedElement);

void BM_PackedWholeList(benchmark::State& state) {
  auto keys = RandomKeys(100000, 6);
  std::sort(keys.begin(), keys.end());
  IndexList list(keys.data(), static_cast<uint32_t>(keys.size()), 0);
  for (auto _ : state) {
    const ListElements all = list.Elements();
    benchmark::DoNotOptimize(all.data());
  }
  // One iteration unpacks the whole list and counts as 100000 items, so the rate is per value and
  // can be set against the single reads of BM_PackedElement.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PackedWholeList);

void BM_TextStoreDiskCopy(benchmark::State& state) {
  TextStore store;
  // The words run from "worda" to "wordz" and repeat after 26, so i = 27 gives "wordb". They all
  // have five units, which keeps the copied length the same for each id.
  for (int i = 0; i < 10000; ++i) store.Insert((u"word" + std::u16string(1, u'a' + i % 26)).c_str());
  std::stringstream stream;
  store.Save(&stream);
  TextStore disk(&stream, true);
  uint32_t id = 0;
  for (auto _ : state) {
    unsigned char len = 0;
    char16_t* s = disk.GetTextItemCopy(id++ % 10000, &len);
    benchmark::DoNotOptimize(s);
    // The copy belongs to the caller and is released with std::free(), not delete[]; without this
    // each iteration would leak one string.
    std::free(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextStoreDiskCopy);

}  // namespace
BENCHMARK_MAIN();
