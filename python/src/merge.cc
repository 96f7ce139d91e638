/*
 * Merges several lists of Python hits into one list of the same hit objects, limited by top. Each
 * list is reduced to fixed-point scores and record IDs, sorted, and handed to the library's merge;
 * the merged pairs are then traced back to the objects they came from.
 */
#include "python/src/merge.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "pelk/ref.h"
#include "pelk/sorv2/query/results_store.h"
#include "python/src/errors.h"
#include "python/src/text.h"

namespace py = pybind11;

namespace pelkpy {

using Pelk::Adopt;
using Pelk::Ref;
using Pelk::Sorv2::ResItem64;
using Pelk::Sorv2::ResultsStore;

namespace {

struct Entry {
  py::object hit;
  uint64_t record_id;
  uint16_t score;  // on the library's fixed-point scale
};

Entry EntryOf(py::handle hit) {
  if (!py::hasattr(hit, "record_id") || !py::hasattr(hit, "score"))
    throw InvalidType("merge takes hits with a record_id and a score, not " + Describe(hit));
  const py::object score = hit.attr("score");
  if (!PyFloat_Check(score.ptr()) && !PyLong_Check(score.ptr()))
    throw InvalidType("the score of " + Describe(hit) + " is not a number");
  return Entry{py::reinterpret_borrow<py::object>(hit),
               RecordIdOf(hit.attr("record_id"), "the record ID of a hit"),
               FixedPointOf(score.cast<double>())};
}

}  // namespace

py::list MergeHits(py::handle lists, uint32_t top) {
  std::vector<std::vector<Entry>> entries;
  for (py::handle list : py::iter(lists)) {
    entries.emplace_back();
    for (py::handle hit : py::iter(list)) entries.back().push_back(EntryOf(hit));
    // Stable, so hits whose scores are equal on the fixed-point scale keep the order of their
    // list.
    std::stable_sort(entries.back().begin(), entries.back().end(),
                     [](const Entry& a, const Entry& b) { return a.score > b.score; });
  }

  std::vector<Ref<ResultsStore>> stores;
  std::vector<ResultsStore*> merging;
  for (const auto& list : entries) {
    stores.push_back(Adopt(ResultsStore::Create()));
    std::vector<ResItem64> items(list.size());
    for (size_t i = 0; i < list.size(); ++i) items[i].Init(list[i].score, list[i].record_id);
    stores.back()->SwapResults(items);
    // Holds because of the sort above; the items must stay in the order of entries, which the last
    // loop walks alongside the merged results.
    stores.back()->SetIsSorted(true);
    merging.push_back(stores.back().get());
  }
  // The library takes a signed limit, so a top of 4294967295 is cut to 2147483647.
  const int32_t limit =
      static_cast<int32_t>(std::min<uint32_t>(top, std::numeric_limits<int32_t>::max()));
  Ref<ResultsStore> merged = Adopt(ResultsStore::MergeResultsStore(merging, limit));

  // The merge takes each list's results in their order, so every merged
  // result is the next one of the earliest list whose next result it equals.
  std::vector<size_t> next(entries.size(), 0);
  py::list out;
  for (const ResItem64& item : merged->GetResults()) {
    for (size_t l = 0; l < entries.size(); ++l) {
      if (next[l] < entries[l].size() && entries[l][next[l]].record_id == item.GetRecID() &&
          entries[l][next[l]].score == item.GetScoreInt()) {
        // If two lists both begin with record 7 at score 900, the first such merged result takes
        // the hit of list 0 and moves next[0] to 1; a second equal one would then take the hit of
        // list 1.
        out.append(entries[l][next[l]++].hit);
        break;
      }
    }
  }
  return out;
}

}  // namespace pelkpy
