/*
 * Recognises keys by eating them from the front, piece by piece, and derives from a key the entity
 * it shares with its original. Nothing is converted to a number, so digit runs of any length work.
 */
#include "tools/sorv/ground_truth.h"

#include "tools/sorv/cli_error.h"

namespace sorv {

TruthRule ParseTruthRule(const std::string& name) {
  if (name == "febrl") return TruthRule::kFebrl;
  if (name == "gen") return TruthRule::kGenerated;
  throw CliError("unknown ground-truth rule \"" + name + "\"; use febrl or gen");
}

namespace {

// Consumes `prefix` from the front of `text`.
bool Take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Consumes one or more decimal digits from the front of `text`.
bool TakeDigits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

}  // namespace

bool FollowsRule(TruthRule rule, std::string_view key) {
  if (rule == TruthRule::kFebrl) {
    // Take and TakeDigits shorten this local copy of the view: "rec-12-dup-3" leaves "-dup-3",
    // then "3", then nothing. A leftover such as "x" fails the test.
    if (!Take(key, "rec-") || !TakeDigits(key)) return false;
    return key == "-org" || (Take(key, "-dup-") && TakeDigits(key) && key.empty());
  }
  if (!Take(key, "g") || !TakeDigits(key)) return false;
  return key.empty() || (Take(key, "-q") && TakeDigits(key) && key.empty());
}

TruthRule RuleOfKey(std::string_view key) {
  // No key fits both rules, since one form starts with "r" and the other with "g".
  for (TruthRule rule : {TruthRule::kFebrl, TruthRule::kGenerated})
    if (FollowsRule(rule, key)) return rule;
  throw CliError("the key \"" + std::string(key) +
                 "\" follows no ground-truth rule (febrl: rec-N-org, rec-N-dup-K; gen: gN, gN-qK)");
}

std::string_view EntityOf(TruthRule rule, std::string_view key) {
  if (rule == TruthRule::kFebrl) {
    // rec-N-org, rec-N-dup-K: the entity is "rec-N".
    if (key.substr(0, 4) != "rec-") return key;
    // The search starts behind "rec-": in "rec-12-dup-3" it finds position 6, giving "rec-12". The
    // result points into the caller's key.
    const size_t end = key.find('-', 4);
    return end == std::string_view::npos ? key : key.substr(0, end);
  }
  const size_t q = key.rfind("-q");
  return q == std::string_view::npos ? key : key.substr(0, q);
}

}  // namespace sorv
