// Scopes that tell the searches of a database apart from changes to it.
//
// Any number of searches of a database may run at once; inserting,
// changing parameters and saving need the database to themselves. Each
// search and each change holds a scope for its duration. A scope that finds
// the other kind running raises SorvException 522 before it touches
// anything, so that misuse is an error rather than a torn read. Both sides
// first announce themselves and then look at the other side (sequentially
// consistent), so of a change and a search that start together at least
// one sees the other. Changes nest (saving fixates the active module).
#ifndef PELK_SORV2_DATABASE_EXCLUSIVE_USE_H_
#define PELK_SORV2_DATABASE_EXCLUSIVE_USE_H_

#include <atomic>
#include <cstdint>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {

class UseScope {
 public:
  // Announces one use in `mine`; raises 522 when `others` counts a use of
  // the other kind.
  UseScope(std::atomic<uint32_t>& mine, const std::atomic<uint32_t>& others) : m_mine(mine) {
    m_mine.fetch_add(1);
    if (others.load() != 0) {
      m_mine.fetch_sub(1);
      throw SorvException(SorvException::MultithreadingError);
    }
  }
  ~UseScope() { m_mine.fetch_sub(1); }

  UseScope(const UseScope&) = delete;
  UseScope& operator=(const UseScope&) = delete;

 private:
  std::atomic<uint32_t>& m_mine;
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_DATABASE_EXCLUSIVE_USE_H_
