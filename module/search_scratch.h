// SearchScratch: the working vectors of a module search.
//
// A search of a large module collects hundreds of thousands of candidate
// occurrences and sorts them through a buffer of the same size. The searches
// of the process borrow these sets from a ScratchPool (scratch_pool.h), so
// the vectors keep their capacity and a search neither allocates them anew
// nor touches fresh pages.
#ifndef PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
#define PELK_SORV2_MODULE_SEARCH_SCRATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/record_counts.h"
#include "module/word_matches.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk {
namespace Sorv2 {

struct SearchScratch {
  std::vector<WordMatch> matches;
  std::vector<FullResItem> candidates;
  std::vector<FullResItem> firstRecords;  // evaluated first for a floor
  std::vector<FullResItem> sortBuffer;
  std::vector<uint32_t> recordStarts;
  RecordCounts counts;
  // The frequent-word search's occurrence lists, one per match, and the
  // matches of its rare and of its frequent words in match order.
  std::vector<ListElements> lists;
  std::vector<uint32_t> rareMatches;
  std::vector<uint32_t> frequentMatches;

  // The capacity of every vector above, counts' arrays included, in
  // elements.
  static constexpr size_t kVectors = 11;
  using Room = std::array<size_t, kVectors>;
  Room Capacities() const {
    Room room{};
    size_t i = 0;
    ForEachVector(*this, [&](const auto& v) { room.at(i++) = v.capacity(); });
    return room;
  }
  // Gives every vector at least the capacity in `room`, keeping what it
  // holds.
  void MakeRoom(const Room& room) {
    size_t i = 0;
    ForEachVector(*this, [&](auto& v) { v.reserve(room.at(i++)); });
  }

 private:
  template <class Scratch, class F>
  static void ForEachVector(Scratch& s, F&& f) {
    f(s.matches);
    f(s.candidates);
    f(s.firstRecords);
    f(s.sortBuffer);
    f(s.recordStarts);
    f(s.lists);
    f(s.rareMatches);
    f(s.frequentMatches);
    RecordCounts::ForEachArray(s.counts, f);
  }
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_SCRATCH_H_
