#include "module/scratch_pool.h"

#include <algorithm>
#include <utility>

namespace Pelk {
namespace Sorv2 {

namespace {

// The scratch that the thread gave back last, which its core's caches may
// still hold; only compared, never followed.
thread_local const SearchScratch* t_lastGivenBack = nullptr;

}  // namespace

ScratchPool& ScratchPool::Shared() {
  static ScratchPool pool;
  return pool;
}

ScratchPool::Lease::Lease(ScratchPool& pool) : m_pool(pool), m_scratch(pool.Take()) {}

ScratchPool::Lease::~Lease() { m_pool.GiveBack(std::move(m_scratch)); }

std::unique_ptr<SearchScratch> ScratchPool::Take() {
  std::unique_ptr<SearchScratch> scratch;
  SearchScratch::Room room;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    room = m_room;
    if (!m_idle.empty()) {
      auto at = std::find_if(m_idle.begin(), m_idle.end(),
                             [](const auto& s) { return s.get() == t_lastGivenBack; });
      if (at == m_idle.end()) --at;
      scratch = std::move(*at);
      m_idle.erase(at);
    }
  }
  if (!scratch) {
    // Made outside the lock; counted only once made and room kept for it,
    // so that a failed allocation leaves the pool as it was.
    scratch = std::make_unique<SearchScratch>();
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Room for every scratch made, so that giving one back never allocates
    // (and so never raises in a destructor).
    m_idle.reserve(m_made + 1);
    ++m_made;
  }
  try {
    scratch->MakeRoom(room);
  } catch (...) {
    GiveBack(std::move(scratch));
    throw;
  }
  return scratch;
}

void ScratchPool::GiveBack(std::unique_ptr<SearchScratch> scratch) {
  const SearchScratch::Room room = scratch->Capacities();
  t_lastGivenBack = scratch.get();
  const std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < room.size(); ++i) m_room[i] = std::max(m_room[i], room[i]);
  m_idle.push_back(std::move(scratch));
}

size_t ScratchPool::Made() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_made;
}

size_t ScratchPool::Idle() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_idle.size();
}

}  // namespace Sorv2
}  // namespace Pelk
