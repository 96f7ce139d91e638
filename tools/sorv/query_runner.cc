#include "tools/sorv/query_runner.h"

#include "tools/sorv/cli_error.h"

namespace sorv {

using Pelk::Sorv2::Host::Case;
using Pelk::Sorv2::Host::Query;
using Pelk::Sorv2::Host::QueryOptions;

QueryRunner::QueryRunner(Project& project, const QueryOptions& options)
    : project_(project), options_(options) {
  // Query words are made like the project's stored words.
  options_.word_case = project_.layout().fold_case ? Case::kFold : Case::kKeep;
  try {
    Query(options_).ToLibraryQuery();
  } catch (const Pelk::BaseException& e) {
    throw CliError(std::string("invalid search option: ") + e.what());
  }
}

std::vector<Hit> QueryRunner::Run(const std::vector<QueryTerm>& terms) {
  Query query(options_);
  for (const auto& term : terms) query.AddField(term.field_id, term.text);
  std::vector<Hit> hits;
  for (const auto& hit : project_.host_database().Search(query))
    hits.push_back(Hit{static_cast<uint32_t>(hits.size() + 1), hit.score, hit.record_id});
  return hits;
}

}  // namespace sorv
