// Query: the words a host searches for, with the options of the search.
//
// Text added to a query is split into words and case-folded by SplitWords
// (words.h) with the options' word_case at the moment it is added, exactly
// as a database splits the text of its records. Each word keeps the field
// it was given for (0: any field); a hit's matched words name the query
// words by their index in words().
//
// A Query is a plain value: copy it, change its options, search with it as
// often and from as many threads as you like (searching reads it only).
#ifndef PELK_SORV2_HOST_QUERY_H_
#define PELK_SORV2_HOST_QUERY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelk/export.h"
#include "pelk/ref.h"
#include "pelk/sorv2/host/options.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2::Host {

struct QueryWord {
  uint32_t field_id;  // 0: any field
  std::u16string text;

  friend bool operator==(const QueryWord&, const QueryWord&) = default;
};

class PELK_SORV_API Query {
 public:
  explicit Query(const QueryOptions& options = QueryOptions());

  // Adds the words of the UTF-8 `text`, to be matched in any field.
  // Invalid UTF-8 raises SorvException 1.
  Query& AddText(std::string_view text) { return AddField(0, text); }
  // Adds the words of the UTF-8 `text`, to be matched in field `field_id`
  // (or in any field under FieldMatching::kAnyField). A field ID above
  // 65535 or invalid UTF-8 raises SorvException 1.
  Query& AddField(uint32_t field_id, std::string_view text);
  // Adds one word as it is, neither split nor folded. An empty word adds
  // nothing.
  Query& AddWord(uint32_t field_id, std::u16string word);

  const std::vector<QueryWord>& words() const { return words_; }
  bool empty() const { return words_.empty(); }

  const QueryOptions& options() const { return options_; }
  QueryOptions& options() { return options_; }

  // The query of the core interface that this query stands for, with
  // one reference held by the returned Ref. Word i of words() is its query
  // word i (group i + 1). Options out of range raise SorvException 1
  // naming the option: top 0, threshold or ace_threshold outside 0..1,
  // string_threshold above 100.
  Ref<SorvQuery> ToLibraryQuery() const;

 private:
  QueryOptions options_;
  std::vector<QueryWord> words_;
};

}  // namespace Pelk::Sorv2::Host

#endif  // PELK_SORV2_HOST_QUERY_H_
