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

// True when `key` has one of the rule's forms: rec-N-org or rec-N-dup-K,
// gN or gN-qK (N, K decimal digits).
bool FollowsRule(TruthRule rule, std::string_view key);

// The rule whose forms `key` has; raises CliError naming the key and both
// rules' forms when it follows neither.
TruthRule RuleOfKey(std::string_view key);

// The entity that `key` belongs to under `rule`: two keys match when their
// entities are equal. A key that does not follow the rule is its own entity.
std::string_view EntityOf(TruthRule rule, std::string_view key);

}  // namespace sorv

#endif  // SORV_TOOLS_GROUND_TRUTH_H_
