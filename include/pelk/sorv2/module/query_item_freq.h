// Frequency facts of one query word in one module.
//
// The module search driver builds one entry per query word to decide in
// which step of a split search the word is searched; the query dump of the
// module diagnostics prints the same entries.
#ifndef PELK_SORV2_MODULE_QUERY_ITEM_FREQ_H_
#define PELK_SORV2_MODULE_QUERY_ITEM_FREQ_H_

#include <cstdint>

#include "pelk/export.h"

namespace Pelk {
namespace Sorv2 {

struct PELK_SORV_API QueryItemFreq {
  uint32_t QueryIndex = 0;    // position of the word in the query
  uint32_t Freq = 0;          // occurrences of the word's matches in the module
  double RelativeFreq = 0.0;  // Freq / records of the module; may exceed 1
  int32_t SearchCallIndex = 1;  // 1 rare, 2 middling, 3 very frequent
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_QUERY_ITEM_FREQ_H_
