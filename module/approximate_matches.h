// The approximate-index matches of a query's words, kept between the
// frequency estimate of a split search and the searches that follow it.
//
// The index's answer depends only on the word and on query parameters that
// the search's clones of the query share, so every step of a split search
// can reuse what the estimate found instead of asking the index again.
#ifndef PELK_SORV2_MODULE_APPROXIMATE_MATCHES_H_
#define PELK_SORV2_MODULE_APPROXIMATE_MATCHES_H_

#include <cstdint>
#include <vector>

#include "pelk/sorv2/query/result_records.h"

namespace Pelk {
namespace Sorv2 {

class ApproximateMatches {
 public:
  explicit ApproximateMatches(uint64_t words) : m_matches(words), m_known(words, 0) {}

  // The matches of word i, or null when they were not kept.
  const std::vector<ResItem>* Of(uint64_t i) const {
    return i < m_known.size() && m_known[i] ? &m_matches[i] : nullptr;
  }
  // Where the matches of word i go; they count as kept from now on.
  std::vector<ResItem>& Keep(uint64_t i) {
    m_known[i] = 1;
    return m_matches[i];
  }

 private:
  std::vector<std::vector<ResItem>> m_matches;
  std::vector<uint8_t> m_known;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_APPROXIMATE_MATCHES_H_
