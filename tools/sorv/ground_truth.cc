#include "tools/sorv/ground_truth.h"

#include "tools/sorv/cli_error.h"

namespace sorv {

TruthRule ParseTruthRule(const std::string& name) {
  if (name == "febrl") return TruthRule::kFebrl;
  if (name == "gen") return TruthRule::kGenerated;
  throw CliError("unknown ground-truth rule \"" + name + "\"; use febrl or gen");
}

std::string_view EntityOf(TruthRule rule, std::string_view key) {
  if (rule == TruthRule::kFebrl) {
    // rec-N-org, rec-N-dup-K: the entity is "rec-N".
    if (key.substr(0, 4) != "rec-") return key;
    const size_t end = key.find('-', 4);
    return end == std::string_view::npos ? key : key.substr(0, end);
  }
  const size_t q = key.rfind("-q");
  return q == std::string_view::npos ? key : key.substr(0, q);
}

}  // namespace sorv
