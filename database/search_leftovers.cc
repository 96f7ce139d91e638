#include "database/search_leftovers.h"

#include <new>
#include <utility>

namespace Pelk::Sorv2 {

LeftoverQueue& LeftoverQueue::Shared() {
  static LeftoverQueue queue;
  return queue;
}

void LeftoverQueue::Put(std::unique_ptr<SearchLeftovers> leftovers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    m_pending.push_back(std::move(leftovers));
  } catch (const std::bad_alloc&) {
    return;  // `leftovers`, untouched by the failed push, goes now
  }
  m_count.store(m_pending.size(), std::memory_order_relaxed);
}

void LeftoverQueue::Free() {
  if (m_count.load(std::memory_order_relaxed) == 0) return;
  std::vector<std::unique_ptr<SearchLeftovers>> taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.swap(m_pending);
    m_count.store(0, std::memory_order_relaxed);
  }
  // `taken` is freed here, outside the lock.
}

}  // namespace Pelk::Sorv2
