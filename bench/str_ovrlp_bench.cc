// String-overlap similarity: one analysed query against 1,000,000 candidate
// words (4 to 14 letters; every tenth a lightly edited copy of the query, as
// candidates from an index would often be). One iteration compares all of
// them; items per second are comparisons per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pelk/sorv2/matching/str_ovrlp.h"

namespace {

using Pelk::Sorv2::eStrOvrlpScenario;
using Pelk::Sorv2::StrOvrlp;

constexpr size_t kCandidates = 1000000;
const std::u16string kQuery = u"SCHMIDTKE";

struct Candidates {
  std::u16string text;          // all candidates back to back
  std::vector<uint32_t> start;  // kCandidates + 1 offsets into text
};

const Candidates& MakeCandidates() {
  static const Candidates all = [] {
    Candidates c;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> letter(0, 25);
    c.start.reserve(kCandidates + 1);
    for (size_t i = 0; i < kCandidates; ++i) {
      c.start.push_back(static_cast<uint32_t>(c.text.size()));
      std::u16string w;
      if (i % 10 == 0) {
        w = kQuery;
        w[rng() % w.size()] = static_cast<char16_t>(u'A' + letter(rng));
        if (rng() % 2) w.erase(rng() % w.size(), 1);
      } else {
        w.resize(4 + rng() % 11);
        for (char16_t& ch : w) ch = static_cast<char16_t>(u'A' + letter(rng));
      }
      c.text += w;
    }
    c.start.push_back(static_cast<uint32_t>(c.text.size()));
    return c;
  }();
  return all;
}

void BM_QueryAgainstCandidates(benchmark::State& state) {
  const Candidates& c = MakeCandidates();
  const auto scenario = static_cast<eStrOvrlpScenario>(state.range(0));
  StrOvrlp s;
  s.InitQuery(static_cast<uint8_t>(kQuery.size()), kQuery.data());
  for (auto _ : state) {
    double sum = 0.0;
    for (size_t i = 0; i < kCandidates; ++i) {
      sum += s.ComputeStrOvrlp(static_cast<uint8_t>(c.start[i + 1] - c.start[i]),
                               c.text.data() + c.start[i], scenario);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCandidates));
}

BENCHMARK(BM_QueryAgainstCandidates)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
