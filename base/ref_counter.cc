#include "pelk/base.h"

namespace Pelk {

RefCounter::~RefCounter() = default;

int32_t RefCounter::AddRefCount() {
  return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t RefCounter::Release() {
  // acq_rel: the thread that drops the last reference sees every write that
  // other holders made before they released theirs.
  const int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t RefCounter::GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

}  // namespace Pelk
