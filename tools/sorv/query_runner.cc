#include "tools/sorv/query_runner.h"

#include "tools/sorv/cli_error.h"
#include "tools/sorv/text_words.h"

namespace sorv {

using Pelk::SorvQuery;
using Pelk::Sorv2::ResultsStore;

QueryRunner::QueryRunner(Project& project, const SearchTuning& tuning)
    : project_(project), tuning_(tuning) {
  if (tuning_.top == 0) throw CliError("--top must be at least 1");
}

std::vector<Hit> QueryRunner::Run(const std::vector<QueryTerm>& terms) {
  const int evaluation = tuning_.evaluation >= 0 ? tuning_.evaluation : 0;
  LibraryRef<SorvQuery> query(SorvQuery::Create(static_cast<Pelk::eQueryType>(evaluation)));
  auto& params = query->GetQueryParams();
  params.SetMaximumResults(tuning_.top);
  if (tuning_.threshold >= 0) params.SetMinThreshold(tuning_.threshold);
  if (tuning_.search_type >= 0)
    params.SetSearchType(static_cast<Pelk::Sorv2::eDatabaseSearchType>(tuning_.search_type));
  if (tuning_.string_threshold >= 0) {
    params.SetMinStrOvrlpThreshold(static_cast<uint8_t>(tuning_.string_threshold));
    params.SetMinStrOvrlpNumericalThreshold(static_cast<uint8_t>(tuning_.string_threshold));
  }
  if (tuning_.ace_threshold >= 0) params.SetMinACEThreshold(static_cast<float>(tuning_.ace_threshold));
  if (tuning_.max_ace_results >= 0) params.SetMaxACEResults(static_cast<uint32_t>(tuning_.max_ace_results));
  if (tuning_.weight_eval >= 0)
    params.SetTargetWeight(static_cast<Pelk::Sorv2::eWeightEval>(tuning_.weight_eval));
  query->SetAutoQuerySplitting(!tuning_.no_split);

  for (const auto& term : terms) {
    words_.clear();
    SplitWords(term.text, project_.layout().fold_case, words_);
    const uint16_t field = tuning_.any_field ? 0 : term.field_id;
    for (const auto& word : words_)
      query->InsertQueryWord(word, 1.0f, Pelk::Sorv2::eStrType{0}, field, 0);
  }

  std::vector<Hit> hits;
  if (query->GetQueryWordsCount() == 0) return hits;
  LibraryRef<ResultsStore> results(project_.database().SearchForRecord(query.get()));
  results->Sort();
  for (const auto& item : results->GetResults()) {
    if (hits.size() == tuning_.top) break;
    hits.push_back(Hit{static_cast<uint32_t>(hits.size() + 1), item.GetScore(), item.GetRecID()});
  }
  return hits;
}

}  // namespace sorv
