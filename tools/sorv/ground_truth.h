// Ground-truth rules that tell, from two keys alone, whether a record is the
// original of a query: the FEBRL convention ("rec-N-org" is the original of
// "rec-N-dup-K") and the sample generator's ("g<N>" of "g<N>-q<K>").
#ifndef SORV_TOOLS_GROUND_TRUTH_H_
#define SORV_TOOLS_GROUND_TRUTH_H_

#include <string>
#include <string_view>

namespace sorv {

enum class TruthRule { kFebrl, kGenerated };

// Parses "febrl" or "gen"; raises CliError otherwise.
TruthRule ParseTruthRule(const std::string& name);

// The entity that `key` belongs to under `rule`: two keys match when their
// entities are equal. A key that does not follow the rule is its own entity.
std::string_view EntityOf(TruthRule rule, std::string_view key);

}  // namespace sorv

#endif  // SORV_TOOLS_GROUND_TRUTH_H_
