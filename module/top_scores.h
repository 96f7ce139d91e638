// TopScores: the best scores an evaluation has found so far, and the floor
// below which a record can no longer enter the final results.
//
// A module search trims its joined results to the query's maximum count,
// keeping every record tied with the last one kept, after the threshold
// cut. Once an evaluation piece holds `count` records scoring at least s, a
// record scoring below s is trimmed in the end whatever else is found: its
// result item (with its edge lists) need not be made, and a record that
// cannot reach s need not be evaluated. The pieces of one search share the
// highest floor any of them reached, which is below the final cut too; so
// do the module searches of one database search, whose merge keeps the
// best records of all modules.
//
// Thread safety: a TopScores belongs to one piece; the shared floor is an
// atomic any piece may raise.
#ifndef PELK_SORV2_MODULE_TOP_SCORES_H_
#define PELK_SORV2_MODULE_TOP_SCORES_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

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
  // `count` 0 keeps no floor (the trim keeps every result). `shared` may
  // be null.
  TopScores(uint32_t count, std::atomic<uint16_t>* shared) : m_count(count), m_shared(shared) {}

  // Fixed-point scores below this cannot enter the results.
  uint16_t Floor() const {
    return m_shared ? std::max(m_floor, m_shared->load(std::memory_order_relaxed)) : m_floor;
  }

  // Counts a record that entered the results with `score`.
  void Add(uint16_t score) {
    if (m_count == 0) return;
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
    m_floor = m_heap.front();
    if (m_shared) RaiseFloor(*m_shared, m_floor);
  }

 private:
  uint32_t m_count;
  std::atomic<uint16_t>* m_shared;
  uint16_t m_floor = 0;
  std::vector<uint16_t> m_heap;  // min-heap of the best m_count scores
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_TOP_SCORES_H_
