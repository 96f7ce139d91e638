/*
 * Turns options and terms into host queries and numbers the hits. The constructor settles what is
 * the same for all queries, the word case and the field groups, and tests the options once; Run
 * then starts each query from that stored copy. Run also replaces words_, so the word indexes in a
 * hit's matches refer to the latest run only.
 */
#include "tools/sorv/query_runner.h"

#include <algorithm>
#include <string_view>

#include "tools/sorv/cli_error.h"

namespace sorv {

using Pelk::Sorv2::Host::Case;
using Pelk::Sorv2::Host::Query;
using Pelk::Sorv2::Host::QueryOptions;

namespace {

// The field ID of search column `name`, or 0.
uint32_t FieldOfColumn(const RowStoreLayout& layout, std::string_view name) {
  for (size_t i = 0; i < layout.search_columns.size(); ++i)
    if (layout.columns[layout.search_columns[i]] == name) return static_cast<uint32_t>(i + 1);
  return 0;
}

}  // namespace

std::vector<std::vector<uint32_t>> FieldGroups(const RowStoreLayout& layout,
                                               const ColumnGroups& groups) {
  std::vector<std::vector<uint32_t>> fields;
  // "none" counts only as the sole value; next to others it is looked up as a column name.
  if (groups.size() == 1 && groups[0] == "none") return fields;
  if (groups.empty()) {
    const uint32_t given = FieldOfColumn(layout, "given_name"), surname = FieldOfColumn(layout, "surname");
    if (given != 0 && surname != 0) fields.push_back({given, surname});
    return fields;
  }
  for (const std::string& group : groups) {
    std::vector<uint32_t>& members = fields.emplace_back();
    size_t start = 0;
    // For "a,b" the first pass takes "a" and moves start to 2, the second takes "b" and moves it
    // to 4, past the end. With <=, the empty name after a trailing comma is looked up too.
    while (start <= group.size()) {
      const size_t comma = std::min(group.find(',', start), group.size());
      const std::string column = group.substr(start, comma - start);
      const uint32_t field = FieldOfColumn(layout, column);
      if (field == 0) throw CliError("--group: \"" + column + "\" is not a searched column");
      members.push_back(field);
      start = comma + 1;
    }
    if (members.size() < 2) throw CliError("--group needs at least two columns: \"" + group + "\"");
  }
  return fields;
}

QueryRunner::QueryRunner(Project& project, const QueryOptions& options, const ColumnGroups& groups)
    : project_(project), options_(options) {
  // Query words are made like the project's stored words.
  options_.word_case = project_.layout().fold_case ? Case::kFold : Case::kKeep;
  options_.field_groups = FieldGroups(project_.layout(), groups);
  try {
    // The result is dropped: the conversion serves to raise an error for bad options before the
    // first query.
    Query(options_).ToLibraryQuery();
  } catch (const Pelk::BaseException& e) {
    throw CliError(std::string("invalid search option: ") + e.what());
  }
}

std::vector<Hit> QueryRunner::Run(const std::vector<QueryTerm>& terms) {
  Query query(options_);
  for (const auto& term : terms) query.AddField(term.field_id, term.text);
  words_ = query.words();
  std::vector<Hit> hits;
  for (auto hit : project_.host_database().Search(query))
    hits.push_back(Hit{static_cast<uint32_t>(hits.size() + 1), hit.score, hit.record_id,
                       std::move(hit.matched)});
  return hits;
}

}  // namespace sorv
