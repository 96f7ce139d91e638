/*
 * Assigns each query word a search step by its share of the records: the words are sorted by
 * share, then relabelled from the front.
 */
#include "module/query_split.h"

#include <algorithm>

namespace Pelk {
namespace Sorv2 {

namespace {

constexpr double kFrequentShare = 0.2;
constexpr double kMiddlingShare = 0.05;
constexpr uint32_t kMiddlingCount = 1000;
constexpr uint32_t kManyOccurrences = 10000;

}  // namespace

std::vector<QueryItemFreq> PlanQuerySplit(const std::vector<uint32_t>& freq, uint32_t recordCount) {
  std::vector<QueryItemFreq> plan(freq.size());
  for (size_t i = 0; i < freq.size(); ++i) {
    plan[i].QueryIndex = static_cast<uint32_t>(i);
    plan[i].Freq = freq[i];
    plan[i].RelativeFreq = static_cast<double>(freq[i]) / static_cast<double>(recordCount);
    plan[i].SearchCallIndex = 1;
  }
  std::stable_sort(plan.begin(), plan.end(), [](const QueryItemFreq& a, const QueryItemFreq& b) {
    return a.RelativeFreq > b.RelativeFreq;
  });
  size_t k = 0;
  while (k < plan.size() && plan[k].RelativeFreq > kFrequentShare) plan[k++].SearchCallIndex = 3;
  // Entry k, the first below step 3, moves to step 2 only if another follows, so step 1 keeps a
  // word. With 30000 records, counts 9000, 2000 and 40 have shares 0.3, 0.067 and 0.001 and get
  // steps 3, 2 and 1.
  if (k + 1 < plan.size()) {
    const QueryItemFreq& e = plan[k];
    if ((e.RelativeFreq > kMiddlingShare && e.Freq > kMiddlingCount) || e.Freq > kManyOccurrences) {
      plan[k].SearchCallIndex = 2;
    }
  }
  return plan;
}

}  // namespace Sorv2
}  // namespace Pelk
