/*
 * Checks that a queue keeps references to the stores put into it until it is freed, and that
 * freeing an empty queue is harmless.
 */
#include "database/search_leftovers.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "pelk/sorv2/query/results_store.h"

namespace Pelk::Sorv2 {
namespace {

// The references that others than `store`'s own holder keep.
int32_t OtherReferences(ResultsStore& store) {
  const int32_t count = store.AddRefCount();
  store.Release();
  // Takes off the reference just added and the holder's own: with two queued shares, 4 - 2 = 2.
  return count - 2;
}

TEST(LeftoverQueueTest, KeepsWhatIsPutUntilFreed) {
  LeftoverQueue queue;
  queue.Free();  // nothing to free
  StoreRef store(ResultsStore::Create());
  for (int put = 0; put < 2; ++put) {
    auto leftovers = std::make_unique<SearchLeftovers>();
    leftovers->stores.push_back(StoreRef::Share(store.get()));
    queue.Put(std::move(leftovers));
  }
  EXPECT_EQ(OtherReferences(*store), 2);
  queue.Free();
  EXPECT_EQ(OtherReferences(*store), 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
