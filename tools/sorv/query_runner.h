// Runs one query against a project: builds the host query from the user's
// terms and options, searches every module, and returns the ranked hits.
// Shared by `sorv search` and `sorv match`.
#ifndef SORV_TOOLS_QUERY_RUNNER_H_
#define SORV_TOOLS_QUERY_RUNNER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelk/sorv2/host.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/project.h"

namespace sorv {

// Words of one field of the query; field 0 matches any field.
struct QueryTerm {
  uint16_t field_id;
  std::string text;
};

struct Hit {
  uint32_t rank;  // 1-based
  float score;
  uint64_t record_id;
  // Which query word (an index into QueryRunner::words()) matched which
  // record word, in record order.
  std::vector<Pelk::Sorv2::Host::MatchedWord> matched;
};

// The field groups of a search of the project's columns for the --group
// values `groups` (see ColumnGroups): given_name with surname by default.
// Raises CliError for a column that is not searched or a group of one.
std::vector<std::vector<uint32_t>> FieldGroups(const RowStoreLayout& layout,
                                               const ColumnGroups& groups);

class QueryRunner {
 public:
  // Raises CliError for options the library refuses.
  QueryRunner(Project& project, const Pelk::Sorv2::Host::QueryOptions& options,
              const ColumnGroups& groups = {});

  // The hits of `terms`, best first, at most options.top of them.
  std::vector<Hit> Run(const std::vector<QueryTerm>& terms);

  // The words of the last Run, as the query searched them.
  const std::vector<Pelk::Sorv2::Host::QueryWord>& words() const { return words_; }

 private:
  Project& project_;
  Pelk::Sorv2::Host::QueryOptions options_;
  std::vector<Pelk::Sorv2::Host::QueryWord> words_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_QUERY_RUNNER_H_
