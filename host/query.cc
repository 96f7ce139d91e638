/*
 * Collects query words and turns them, with the options, into a library query. AddField and
 * AddWord check the field ID at once, while the options are checked only in ToLibraryQuery, which
 * builds a new SorvQuery on each call. The order of words_ matters, because hits refer to a query
 * word by its position.
 */
#include "pelk/sorv2/host/query.h"

#include <limits>
#include <utility>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/host/words.h"

namespace Pelk::Sorv2::Host {
namespace {

// The options' enumerations pass to the library as their values.
static_assert(static_cast<int32_t>(SearchType::kExact) == eSearchExact);
static_assert(static_cast<int32_t>(SearchType::kApproximate) == eSearchApproximate);
static_assert(static_cast<int32_t>(SearchType::kApproximateVerified) == eSearchApproximateVerified);
static_assert(static_cast<int32_t>(Evaluation::kBoth) == eQueryTypeBoth);
static_assert(static_cast<int32_t>(Evaluation::kQuery) == eQueryTypeQuery);
static_assert(static_cast<int32_t>(Evaluation::kTarget) == eQueryTypeTarget);
static_assert(static_cast<int32_t>(Evaluation::kQueryFirst) == eQueryTypeQueryFirst);

void RequireOption(bool holds, const char* what) {
  if (!holds) throw SorvException(eErrInvalidArgument, what);
}

// Refuses what 16 bits cannot hold. Without the check, 65536 would narrow to 0, which
// ToLibraryQuery uses for any field.
uint16_t FieldOf(uint32_t field_id) {
  RequireOption(field_id <= std::numeric_limits<uint16_t>::max(), "query field ID above 65535");
  return static_cast<uint16_t>(field_id);
}

}  // namespace

Query::Query(const QueryOptions& options) : options_(options) {}

Query& Query::AddField(uint32_t field_id, std::string_view text) {
  // Called for its check alone, before anything is added, so a refused ID leaves the query as it
  // was.
  FieldOf(field_id);
  OrOutOfMemory([&] {
    // Split into a local vector first: text that SplitWords refuses throws before words_ changes.
    std::vector<std::u16string> split;
    SplitWords(text, options_.word_case, split);
    for (auto& word : split) words_.push_back(QueryWord{field_id, std::move(word)});
  });
  return *this;
}

// The word is taken as it is, neither split nor folded, so the caller must give it in the form the
// database stores. An empty word is dropped and takes up no position.
Query& Query::AddWord(uint32_t field_id, std::u16string word) {
  FieldOf(field_id);
  if (!word.empty()) OrOutOfMemory([&] { words_.push_back(QueryWord{field_id, std::move(word)}); });
  return *this;
}

Ref<SorvQuery> Query::ToLibraryQuery() const {
  const QueryOptions& o = options_;
  RequireOption(o.top >= 1, "top must be at least 1");
  // Written as two comparisons that must hold, so NaN is refused too.
  RequireOption(o.threshold >= 0.0 && o.threshold <= 1.0, "threshold must lie in 0..1");
  RequireOption(o.ace_threshold >= 0.0 && o.ace_threshold <= 1.0, "ace_threshold must lie in 0..1");
  // With at most 100, the casts to uint8_t below lose nothing.
  RequireOption(o.string_threshold <= 100, "string_threshold must lie in 0..100");

  Ref<SorvQuery> query = Adopt(SorvQuery::Create(static_cast<eQueryType>(o.evaluation)));
  QueryParameters& params = query->GetQueryParams();
  params.SetMaximumResults(o.top);
  params.SetMinThreshold(o.threshold);
  params.SetSearchType(static_cast<eDatabaseSearchType>(o.search_type));
  params.SetMinStrOvrlpThreshold(static_cast<uint8_t>(o.string_threshold));
  params.SetMinStrOvrlpNumericalThreshold(static_cast<uint8_t>(o.string_threshold));
  params.SetMinACEThreshold(static_cast<float>(o.ace_threshold));
  params.SetMaxACEResults(o.max_ace_results);
  params.SetTargetWeight(static_cast<eWeightEval>(o.weight_eval));
  params.SetShortWordMatching(o.short_words);
  for (size_t g = 0; g < o.field_groups.size(); ++g) {
    // Groups are numbered from 1, so the index must stay below 65535 for g + 1 to fit 16 bits.
    // With the groups {1, 2} and {3}, fields 1 and 2 get group 1 and field 3 gets group 2.
    RequireOption(g < std::numeric_limits<uint16_t>::max(), "too many field groups");
    for (uint32_t field : o.field_groups[g]) query->SetFieldGroup(FieldOf(field), static_cast<uint16_t>(g + 1));
  }
  query->SetAutoQuerySplitting(o.splitting == Splitting::kRareFirst);

  const bool any_field = o.field_matching == FieldMatching::kAnyField;
  for (const QueryWord& word : words_) {
    const uint16_t field = any_field ? 0 : FieldOf(word.field_id);
    // Group 0: the word's 1-based position is its group, which is how a
    // hit's matched words find their way back to words().
    query->InsertQueryWord(word.text, 1.0f, eStrNotGiven, field, 0);
  }
  return query;
}

}  // namespace Pelk::Sorv2::Host
