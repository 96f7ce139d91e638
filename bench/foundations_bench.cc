// Foundations: the stream primitives as the store sections use them (one
// value at a time and whole arrays), the String encoding, the string-type
// classification that every untyped word goes through, and the cost of a
// worker task (thread start and join).
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/foundations/tasks.h"

namespace {

using Pelk::Sorv2::GetStrType;
using Pelk::Sorv2::StoreIO;

// The stream is created inside the timed loop, so the growth of its buffer is part of the cost per
// value.
void BM_WriteULongOneByOne(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::ostringstream os;
    for (size_t i = 0; i < n; ++i) StoreIO::WriteULong(&os, static_cast<uint32_t>(i));
    benchmark::DoNotOptimize(os.tellp());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 4));
}
BENCHMARK(BM_WriteULongOneByOne)->Arg(1 << 16);

// Each iteration writes the array and reads it back, but the byte rate counts the data once: 65536
// values count as 262144 bytes.
void BM_ULongArrayRoundTrip(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> values(n), back(n);
  // The product is cut to 32 bits; as the multiplier is odd, different indices still give
  // different values.
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<uint32_t>(i * 2654435761u);
  for (auto _ : state) {
    std::stringstream ss;
    StoreIO::WriteULongs(&ss, values);
    StoreIO::ReadULongs(&ss, back);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 4));
}
BENCHMARK(BM_ULongArrayRoundTrip)->Arg(1 << 16)->Arg(1 << 20);

void BM_StringRoundTrip(benchmark::State& state) {
  const std::u16string text(static_cast<size_t>(state.range(0)), u'x');
  std::u16string back;
  for (auto _ : state) {
    std::stringstream ss;
    StreamHelper::WriteString(&ss, text);
    StreamHelper::ReadString(&ss, back);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_StringRoundTrip)->Arg(12)->Arg(600);

// The words are drawn before the timed loop and from a fixed seed, so only the classification is
// measured, on the same words in each run.
void BM_GetStrType(benchmark::State& state) {
  // Name-, number- and code-like words of 3 to 14 units.
  std::mt19937 rng(7);
  const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00fc0123456789-.,' ";
  std::vector<std::u16string> words(4096);
  for (auto& w : words) {
    const size_t len = 3 + rng() % 12;
    for (size_t i = 0; i < len; ++i) w += alphabet[rng() % alphabet.size()];
  }
  size_t i = 0;
  for (auto _ : state) {
    // The mask replaces a modulo and works only because words has 4096 entries, a power of two:
    // index 4096 wraps to 0. Change both numbers together.
    benchmark::DoNotOptimize(GetStrType(words[i++ & 4095], 4));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetStrType);

// The action does next to no work, which leaves the cost of the task itself as the measured time.
class NoopAction : public Pelk::TaskAction<int, int> {
 public:
  int Action(int x) override { return x + 1; }
};

void BM_TaskStartAndWait(benchmark::State& state) {
  NoopAction action;
  // A new task is built per iteration, so its construction and destruction are timed too. The
  // action is declared outside the loop because the tasks are given its address and it must
  // outlive them.
  for (auto _ : state) {
    Pelk::Task<int, int> task(&action, 1);
    task.Start();
    benchmark::DoNotOptimize(task.GetResult());
  }
}
BENCHMARK(BM_TaskStartAndWait);

}  // namespace

BENCHMARK_MAIN();
