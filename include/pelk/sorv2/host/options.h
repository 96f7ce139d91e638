// The options of a host-facing database and of one query.
//
// QueryOptions' default member values are the one definition of the search
// defaults that the `sorv` tool, this API and the Python package share: a
// host that changes nothing searches exactly as `sorv search` does. The
// library's own defaults (QueryParameters) stay as they are for hosts
// of the core calls.
//
// Both are plain values; copy and change them freely.
#ifndef PELK_SORV2_HOST_OPTIONS_H_
#define PELK_SORV2_HOST_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace Pelk::Sorv2::Host {

// Where the modules of a database live.
enum class Storage : int32_t {
  kMemory,  // every module in memory; Save writes them into the database file
  kDisk,    // a closed module goes to its own module file beside the database file
};

// Whether words are lower-cased (with one fixed locale) when they are split
// from text, so that "Smith" finds "smith". A database and its queries must
// use the same rule.
enum class Case : int32_t {
  kFold,
  kKeep,
};

// The size limits of one module; 0 keeps the library's default.
struct ModuleSize {
  uint32_t min_hash_table = 0;  // starting size of the key table
  uint32_t max_ace_store = 0;   // strings in the approximate index
  uint32_t max_text_store = 0;  // distinct strings
};

struct DatabaseOptions {
  Storage storage = Storage::kMemory;
  ModuleSize module_size;  // applies to modules created from now on
  Case word_case = Case::kFold;
  std::string log_folder;  // not empty: every module writes its log there
};

// How far the search for a query word reaches beyond exact matches.
enum class SearchType : int32_t {
  kExact = 0,
  kApproximate = 1,
  kApproximateVerified = 2,  // approximate candidates confirmed by edit distance
};

// How a record's word scores combine into the record score.
enum class Evaluation : int32_t {
  kBoth = 0,    // query and record weights
  kQuery = 1,   // query weights
  kTarget = 2,  // record weights
  // Records that pass kBoth, ranked by the share of the query they match
  // first: a record lacking a field does not outrank the complete one.
  kQueryFirst = 3,
};

// Which record fields a query word given with a field ID may match.
enum class FieldMatching : int32_t {
  kOwnField,  // only the field it was given with
  kAnyField,  // every field
};

// Whether a query with rare and frequent words first narrows the records by
// the rare ones.
enum class Splitting : int32_t {
  kRareFirst,
  kWholeQuery,
};

struct QueryOptions {
  uint32_t top = 10;          // most hits; at least 1
  double threshold = 0.25;    // minimum record score, 0..1
  SearchType search_type = SearchType::kApproximateVerified;
  uint32_t string_threshold = 80;  // percent a verified approximate word needs, 0..100
  double ace_threshold = 0.7;      // pre-filter of the approximate index, 0..1
  uint32_t max_ace_results = 5000; // approximate candidates per query word
  // kQueryFirst: on the FEBRL records, exact given name and surname found the
  // record first 1000 times in 1000 (995 by kBoth), and the name-and-place
  // queries of the generated records kept their recall.
  Evaluation evaluation = Evaluation::kQueryFirst;
  int32_t weight_eval = 1;         // target-weight evaluation of record words
  FieldMatching field_matching = FieldMatching::kOwnField;
  // Whole: with short words matched, narrowing by the rare words first was
  // both slower and less complete on person records.
  Splitting splitting = Splitting::kWholeQuery;
  bool short_words = true;         // words of up to 8 characters also match 1-2 typing errors away
  // Groups of field IDs whose query words pair with the record words of any
  // field of the group (given name and surname in either order); none by
  // default, as the field IDs are the host's.
  std::vector<std::vector<uint32_t>> field_groups;
  Case word_case = Case::kFold;    // must agree with the database's
};

}  // namespace Pelk::Sorv2::Host

#endif  // PELK_SORV2_HOST_OPTIONS_H_
