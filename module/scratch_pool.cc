#include "module/scratch_pool.h"

#include <utility>

namespace Pelk {
namespace Sorv2 {

ScratchPool& ScratchPool::Shared() {
  static ScratchPool pool;
  return pool;
}

ScratchPool::Lease::Lease(ScratchPool& pool) : m_pool(pool), m_scratch(pool.Take()) {}

ScratchPool::Lease::~Lease() { m_pool.GiveBack(std::move(m_scratch)); }

std::unique_ptr<SearchScratch> ScratchPool::Take() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idle.empty()) {
      std::unique_ptr<SearchScratch> scratch = std::move(m_idle.back());
      m_idle.pop_back();
      return scratch;
    }
  }
  // Made outside the lock; counted only once made and room kept for it,
  // so that a failed allocation leaves the pool as it was.
  auto scratch = std::make_unique<SearchScratch>();
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Room for every scratch made, so that giving one back never allocates
  // (and so never raises in a destructor).
  m_idle.reserve(m_made + 1);
  ++m_made;
  return scratch;
}

void ScratchPool::GiveBack(std::unique_ptr<SearchScratch> scratch) {
  const std::lock_guard<std::mutex> lock(m_mutex);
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
