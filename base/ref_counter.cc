/*
 * Counts the references to a heap object, which deletes itself when Release() drops the count to
 * zero.
 */
#include "pelk/base.h"

namespace Pelk {

RefCounter::~RefCounter() = default;

int32_t RefCounter::AddRefCount() { return m_refCount.Add(); }

int32_t RefCounter::Release() {
  // Held in a local because no member may be read after the delete.
  const int32_t left = m_refCount.Drop();
  if (left <= 0) delete this;
  return left;
}

int32_t RefCounter::GetRefCount() const { return m_refCount.Get(); }

}  // namespace Pelk
