// TopScores: the best scores that the evaluations of one search have found
// so far, and the floor below which a record can no longer enter the final
// results.
//
// A module search trims its joined results to the query's maximum count,
// keeping every record tied with the last one kept, after the threshold
// cut. Once `count` records scoring at least s have entered the results, a
// record scoring below s is trimmed in the end whatever else is found: its
// result item (with its edge lists) need not be made, and a record that
// cannot reach s need not be evaluated. The evaluation pieces and levels of
// one search count their records into one TopScores; so do the module
// searches of one database search, whose merge keeps the best records of
// all modules: a module that keeps fewer than `count` of them keeps all.
//
// Thread safety: any thread may read the floor and add scores at once.
#ifndef PELK_SORV2_MODULE_TOP_SCORES_H_
#define PELK_SORV2_MODULE_TOP_SCORES_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "pelk/sorv2/foundations/parameters.h"

namespace Pelk {
namespace Sorv2 {

// Raises `floor` to `to` unless it is higher already.
inline void RaiseFloor(std::atomic<uint16_t>& floor, uint16_t to) {
  uint16_t seen = floor.load(std::memory_order_relaxed);
  while (seen < to && !floor.compare_exchange_weak(seen, to, std::memory_order_relaxed)) {
  }
}

class TopScores {
 public:
  // `count` 0 keeps no floor (the trim keeps every result).
  explicit TopScores(uint32_t count) : m_count(count) {}
  TopScores(const TopScores&) = delete;
  TopScores& operator=(const TopScores&) = delete;

  // The count that the trim of a search with `params` keeps: none without
  // a threshold above 0.
  static uint32_t CountFor(const QueryParameters& params) {
    return static_cast<float>(params.GetMinThreshold()) > 0.0f ? params.GetMaximumResults() : 0;
  }

  // Fixed-point scores below this cannot enter the results.
  uint16_t Floor() const { return m_floor.load(std::memory_order_relaxed); }

  // Raises the floor to one known otherwise (the count-th best score of a
  // store whose records were counted here or are bound for the same trim).
  void Raise(uint16_t to) { RaiseFloor(m_floor, to); }

  // Counts a record that entered the results with `score`.
  // REQUIRES: no record is counted twice.
  void Add(uint16_t score) {
    // A score at or below the floor cannot raise it, now or later: the
    // count-th best score is either at most the floor with it or the same
    // without it.
    if (m_count == 0 || score <= Floor()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heap.size() < m_count) {
      m_heap.push_back(score);
      std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
      if (m_heap.size() < m_count) return;
    } else if (score > m_heap.front()) {
      std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
      m_heap.back() = score;
      std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    } else {
      return;
    }
    Raise(m_heap.front());
  }

 private:
  const uint32_t m_count;
  std::atomic<uint16_t> m_floor{0};
  std::mutex m_mutex;             // guards m_heap
  std::vector<uint16_t> m_heap;  // min-heap of the best m_count scores
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_TOP_SCORES_H_
