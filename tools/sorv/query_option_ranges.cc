/*
 * Holds the constant tables of query options and the accessors that apply them to a QueryOptions
 * object. A numeric option stores a pointer to the member it sets, in a variant over the member
 * types, so Get and Set handle every type through double. A flag option stores a pair of functions
 * instead. Callers walk the tables through the spans or look up one number by key; checking a
 * value against its range is left to them.
 */
#include "tools/sorv/query_option_ranges.h"

#include <algorithm>
#include <type_traits>

namespace sorv {
namespace {

namespace host = Pelk::Sorv2::Host;
using QO = host::QueryOptions;

// The range 0 to 4 alone would let 3 through, so weight_eval lists its values. The table keeps a
// span to this array, which therefore needs static storage.
constexpr int kWeightEvals[] = {0, 1, 2, 4};

// The upper bound of "top" is also the largest limit `sorv serve` may set
// for it.
const QueryNumberOption kNumberOptions[] = {
    {"top", "Most results listed per query (records)", &QO::top, 1, 100000, {}},
    {"threshold",
     "Lowest record score a result may have (0 = keep every candidate, 1 = only perfect "
     "matches)",
     &QO::threshold, 0, 1, {}},
    {"search_type",
     "How far a word reaches: 0 identical words only, 1 also similar words from the n-gram "
     "index, 2 similar words confirmed by their edit distance",
     &QO::search_type, 0, 2, {}},
    {"string_threshold",
     "Similarity a word needs to count as confirmed (percent, for search type 2)",
     &QO::string_threshold, 0, 100, {}},
    {"ace_threshold", "Lowest n-gram similarity of a candidate word from the index (0..1)",
     &QO::ace_threshold, 0, 1, {}},
    {"max_ace_results", "Most similar words taken from the index per query word (words)",
     &QO::max_ace_results, 1, 10000000, {}},
    {"evaluation",
     "Record score: 0 geometric mean of both sides' shares, 1 share of the query matched, 2 "
     "share of the record matched, 3 records that pass 0 ranked by the share of the query first",
     &QO::evaluation, 0, 3, {}},
    {"weight_eval",
     "Weight of a matched word: 0 every word alike, 1 by its length, 2 by its length and "
     "rarity, 4 by the project's field weights",
     &QO::weight_eval, 0, 4, kWeightEvals},
};

// In each entry get must return what set was last given. For the keys that begin with "no_", on
// means turning something off: no_short_words on stores short_words = false. Only no_split has an
// off key, "split", which gives the command line a flag for the opposite choice.
const QueryFlagOption kFlagOptions[] = {
    {"any_field", "Match every query word against every field, not only its own column",
     [](QO& o, bool on) {
       o.field_matching = on ? host::FieldMatching::kAnyField : host::FieldMatching::kOwnField;
     },
     [](const QO& o) { return o.field_matching == host::FieldMatching::kAnyField; }},
    {"no_split", "Search all query words at once",
     [](QO& o, bool on) {
       o.splitting = on ? host::Splitting::kWholeQuery : host::Splitting::kRareFirst;
     },
     [](const QO& o) { return o.splitting == host::Splitting::kWholeQuery; }, "split",
     "Narrow the records by a query's rare words first, then search its frequent words among "
     "them"},
    {"no_short_words",
     "Short words match only what the approximate index finds, not every string one or two "
     "typing errors away",
     [](QO& o, bool on) { o.short_words = !on; }, [](const QO& o) { return !o.short_words; }},
};

}  // namespace

bool QueryNumberOption::integer() const {
  return !std::holds_alternative<QueryOptionsMember<double>>(field);
}

double QueryNumberOption::Get(const QO& options) const {
  // Every member type converts to double without loss, 32-bit integers included.
  return std::visit([&](auto member) { return static_cast<double>(options.*member); }, field);
}

void QueryNumberOption::Set(QO& options, double value) const {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(options.*member)>;
        // The cast drops a fraction, so 2.7 would be stored as 2 in an integer or enum member;
        // callers can ask integer() beforehand. A value outside the member's type must not get
        // here, which the range check ensures.
        options.*member = static_cast<T>(value);
      },
      field);
}

std::span<const QueryNumberOption> QueryNumberOptions() { return kNumberOptions; }
std::span<const QueryFlagOption> QueryFlagOptions() { return kFlagOptions; }

const QueryNumberOption& QueryNumberOptionNamed(std::string_view key) {
  // A key that is not in the table would dereference the end iterator, so pass only known keys,
  // not user input.
  return *std::find_if(std::begin(kNumberOptions), std::end(kNumberOptions),
                       [key](const QueryNumberOption& o) { return o.key == key; });
}

std::string OptionFlag(std::string_view key) {
  // Every underscore is replaced, not just the first: "max_ace_results" gives "--max-ace-results".
  std::string flag = "--" + std::string(key);
  std::replace(flag.begin(), flag.end(), '_', '-');
  return flag;
}

}  // namespace sorv
