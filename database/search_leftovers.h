// SearchLeftovers: what a database search of several modules no longer
// needs once it has merged the module stores, and LeftoverQueue, where it
// waits to be freed by a later search.
//
// The module stores and the shared word matches are small blocks by the
// hundred that the module searches wrote on other cores; freeing them costs
// the thread that frees 10-20 us of cache misses and arena locks. The
// search that made them leaves them in the queue, and a module search of a
// later database search that ends while other module searches still run
// frees them in time that the database search would spend waiting anyway.
// Nothing in the leftovers refers to a database or a query once the search
// has returned: they are freed in any order, at exit too.
//
// Thread safety: every member may be called from any thread.
#ifndef PELK_SORV2_DATABASE_SEARCH_LEFTOVERS_H_
#define PELK_SORV2_DATABASE_SEARCH_LEFTOVERS_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "module/search_refs.h"
#include "module/vocabulary_matches.h"

namespace Pelk::Sorv2 {

struct SearchLeftovers {
  std::vector<StoreRef> stores;               // one per module
  std::unique_ptr<VocabularyMatches> words;  // null without a vocabulary
};

class LeftoverQueue {
 public:
  // The queue of the process.
  static LeftoverQueue& Shared();

  // Keeps `leftovers` until the next Free; frees them at once when
  // keeping them runs out of memory.
  void Put(std::unique_ptr<SearchLeftovers> leftovers);
  // Frees every leftover put so far (none: one atomic load).
  void Free();

 private:
  std::mutex m_mutex;  // guards m_pending
  std::vector<std::unique_ptr<SearchLeftovers>> m_pending;
  std::atomic<size_t> m_count{0};  // m_pending.size()
};

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_DATABASE_SEARCH_LEFTOVERS_H_
