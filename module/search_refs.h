// Owning handles for the counted objects of a search (queries and results
// stores), which end through Release rather than delete.
#ifndef PELK_SORV2_MODULE_SEARCH_REFS_H_
#define PELK_SORV2_MODULE_SEARCH_REFS_H_

#include <memory>

#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

struct ReleaseReference {
  template <typename T>
  void operator()(T* p) const {
    p->Release();
  }
};

using QueryRef = std::unique_ptr<SorvQuery, ReleaseReference>;
using StoreRef = std::unique_ptr<ResultsStore, ReleaseReference>;

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_REFS_H_
