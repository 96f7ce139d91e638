#include "pelk/sorv2/host/results.h"

#include <algorithm>
#include <utility>

#include "pelk/sorv2/foundations/out_of_memory.h"

namespace Pelk::Sorv2::Host {

Results::Results(Ref<ResultsStore> store, uint32_t top) : store_(std::move(store)) {
  if (!store_) return;
  OrOutOfMemory([this] { store_->Sort(); });
  size_ = std::min<uint64_t>(store_->size(), top);
}

Hit Results::operator[](size_t i) const {
  // Read through a reference: copying the item would take its edge lists
  // out of the store.
  const ResItem64& item = store_->GetResults()[i];
  Hit hit{item.GetRecID(), item.GetScore(), {}};
  const std::vector<EdgeItem>& edges = item.GetWordEdges();
  OrOutOfMemory([&] { hit.matched.reserve(edges.size()); });
  for (const EdgeItem& e : edges) {
    // The edge names the query word by its group, the word's 1-based
    // position, and the record word by its 1-based position in the field.
    hit.matched.push_back(MatchedWord{static_cast<uint32_t>(e.GetWordGroup()) - 1, e.GetField(),
                                      static_cast<uint32_t>(e.GetSubfield()) - 1,
                                      e.GetEdgeWeight()});
  }
  return hit;
}

}  // namespace Pelk::Sorv2::Host
