// The owning references of a search's counted objects (its private query
// clones and the results stores it passes on).
#ifndef PELK_SORV2_MODULE_SEARCH_REFS_H_
#define PELK_SORV2_MODULE_SEARCH_REFS_H_

#include "pelk/ref.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

using QueryRef = Ref<SorvQuery>;
using StoreRef = Ref<ResultsStore>;

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_REFS_H_
