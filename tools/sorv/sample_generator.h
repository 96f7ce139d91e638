// Seeded generator of person-like sample records and of corrupted copies
// with known ground truth, for trying the engine without data of one's own.
//
// Record i is a pure function of (seed, i): the generator keeps no table of
// records, so ten million of them cost no memory, and a query made from
// record i regenerates it. Originals are keyed "g<i>"; the k-th corrupted
// copy of original i is keyed "g<i>-q<k>" (see ground_truth.h).
#ifndef SORV_TOOLS_SAMPLE_GENERATOR_H_
#define SORV_TOOLS_SAMPLE_GENERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace sorv {

// What a query made from an original looks like.
enum class QueryProfile {
  kMixed,      // one to three damages of any kind over all columns
  kNamePlace,  // given name, surname and suburb only, one or two typing errors
  kSwapped,    // given name and surname exchanged, without the number columns
  kHeavy,      // four to six damages
  kFreeText,   // every word of the record in one free text, one typing error
};

// Parses "mixed", "name-place", "swapped", "heavy" or "free-text"; raises
// CliError otherwise.
QueryProfile ParseQueryProfile(const std::string& name);

class SampleGenerator {
 public:
  explicit SampleGenerator(uint64_t seed) : seed_(seed) {}

  // Column names of every generated file, key column first.
  static const std::vector<std::string>& Columns();

  // The fields of original record `index` (0-based), in Columns() order.
  std::vector<std::string> Original(uint64_t index) const;

  // The fields of query `query`: a damaged copy of one of the first
  // `originals` records; the choice and the damage depend only on
  // (seed, query).
  std::vector<std::string> Query(uint64_t query, uint64_t originals,
                                 QueryProfile profile = QueryProfile::kMixed) const;

  // Column names of a query file of `profile`: Columns(), or the key and
  // "text" for free text.
  static std::vector<std::string> QueryColumns(QueryProfile profile);

 private:
  uint64_t seed_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_SAMPLE_GENERATOR_H_
