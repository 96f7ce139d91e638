// ScratchPool: the working vectors of the module searches of the process,
// lent to one search at a time.
//
// A search takes a SearchScratch for its whole run and gives it back when
// the lease ends (also when the search raises). The scratches keep their
// capacity, so a search that starts on a new host thread reuses the vectors
// that earlier searches grew, on whatever threads they ran, instead of
// growing a set of its own: no fresh pages to fault in and no chain of
// reallocations whose freed blocks go back to the system. A thread gets
// back the scratch it gave back last while that one is idle: its core's
// caches may still hold what the last search wrote there (the counts of a
// million records are a megabyte, read and written at random). Otherwise
// the last scratch given back is lent, the one most likely still in cache.
//
// The pool makes a scratch only when every one it has is lent, so it holds
// as many as the most searches that ever ran at once, and keeps them until
// the process ends. Every scratch is lent with at least the capacity that
// any scratch given back had reached, vector by vector: a new one (the
// first search of each of several host threads that start at once) or one
// that served only smaller searches does not grow step by step inside a
// search, copying its elements and touching every block of the way anew.
// So each scratch holds the capacity of the largest search of the process
// (a few MB for a module of a million records); only the part a search
// uses is ever touched.
//
// Thread safety: every member may be called from any thread.
#ifndef PELK_SORV2_MODULE_SCRATCH_POOL_H_
#define PELK_SORV2_MODULE_SCRATCH_POOL_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "module/search_scratch.h"

namespace Pelk {
namespace Sorv2 {

class ScratchPool {
 public:
  // The pool that every module search of the process takes from.
  static ScratchPool& Shared();

  ScratchPool() = default;
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;

  // One scratch, held by one search until the lease ends.
  class Lease {
   public:
    explicit Lease(ScratchPool& pool = ScratchPool::Shared());
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    SearchScratch& operator*() const { return *m_scratch; }
    SearchScratch* operator->() const { return m_scratch.get(); }

   private:
    ScratchPool& m_pool;
    std::unique_ptr<SearchScratch> m_scratch;
  };

  // The scratches the pool has made, lent or not.
  size_t Made() const;
  // The scratches waiting to be lent.
  size_t Idle() const;

 private:
  std::unique_ptr<SearchScratch> Take();
  void GiveBack(std::unique_ptr<SearchScratch> scratch);

  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<SearchScratch>> m_idle;  // guarded by m_mutex
  size_t m_made = 0;                                   // guarded by m_mutex
  // The most room of each vector of the scratches given back; a scratch is
  // lent with at least this much. Guarded by m_mutex.
  SearchScratch::Room m_room{};
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SCRATCH_POOL_H_
