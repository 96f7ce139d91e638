// ModuleView: what a search reads of one module.
//
// A module search (ModuleSearch) sees its module only through this view:
// const stores, a few counts, the shared file of a disk-based module and
// the search state that searches build on first use. Nothing reachable from
// the view changes while searches run, so any number of searches may read
// one view at once; the only things they write are the module log, under
// its mutex, and the search state, which builds each of its parts once.
//
// Ownership: the module owns everything the view points to and outlives
// every search of it.
#ifndef PELK_SORV2_MODULE_MODULE_VIEW_H_
#define PELK_SORV2_MODULE_MODULE_VIEW_H_

#include <cstdint>
#include <mutex>
#include <ostream>

namespace Pelk {
namespace Sorv2 {

class ACE;
class DataStore;
class FieldStore;
class HashVTable;
class PositionalFile;
class SearchState;
class TextStore;

struct ModuleView {
  uint32_t moduleID = 0;
  uint32_t recCount = 0;
  bool fixed = false;
  const TextStore* textStore = nullptr;
  const HashVTable* hashVTable = nullptr;
  const FieldStore* fieldStore = nullptr;
  const ACE* ace = nullptr;  // null until the module took an indexed string
  const DataStore* dataStore = nullptr;
  const float* fieldWeights = nullptr;  // Maestro::kFieldWeightCount entries
  const PositionalFile* file = nullptr;  // set only for a disk-based module
  const SearchState* state = nullptr;
  std::mutex* logMutex = nullptr;  // guards *log
  std::ostream* log = nullptr;     // null when the module keeps no log

  bool IsDiskBased() const { return file != nullptr; }
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_MODULE_VIEW_H_
