// The database search: the modules searched in parallel on the shared work
// pool, the module stores merged into one ranked store.
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "database/exclusive_use.h"
#include "database/search_leftovers.h"
#include "foundations/work_pool.h"
#include "module/module_view.h"
#include "module/search_refs.h"
#include "module/top_scores.h"
#include "module/vocabulary.h"
#include "module/vocabulary_matches.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

ResultsStore* RecordSearch::Action(TaskParams p) {
  return m_modules[static_cast<int32_t>(p.moduleIndex)]->SearchForRecord(p.query);
}

void RecordSearch::OpenFileModules() {
  std::lock_guard<std::mutex> lock(m_openMutex);
  for (size_t i = 0; i < m_modules.size(); ++i) {
    if (!m_modules[i]) {
      m_modules[i] = std::make_unique<Maestro>(m_params, CreateModuleFilename(i + 1),
                                               m_logEnabled, m_logFolder);
    }
  }
}

std::shared_ptr<const Vocabulary> RecordSearch::SearchVocabulary() {
  if (m_params.GetDiskMode() || !VocabularyEnabled()) return nullptr;
  std::lock_guard<std::mutex> lock(m_vocabularyMutex);
  if (!m_vocabularyBuilt) {
    std::vector<ModuleView> views;
    views.reserve(m_modules.size());
    for (const auto& module : m_modules) views.push_back(module->View());
    m_vocabulary = Vocabulary::Build(views, m_params);
    m_vocabularyBuilt = true;
  }
  return m_vocabulary;
}

ResultsStore* RecordSearch::SearchForRecord(SorvQuery* query) {
  if (!query || query->GetQuerySize() == 0) return ResultsStore::Create();
  query->CheckSearchable();
  const UseScope search(m_runningSearches, m_runningChanges);
  if (m_modules.empty()) return ResultsStore::Create();
  // Running out of memory on this thread raises the library's error; in a
  // piece on the pool it fails the search as a task failure.
  if (m_params.GetDiskMode()) OrOutOfMemory([this] { OpenFileModules(); });
  const size_t modules = m_modules.size();
  if (modules == 1) return OrOutOfMemory([&] { return m_modules[0]->SearchForRecord(query); });

  // A failed module search fails the whole search after every module
  // search has ended, as a task failure, the first in module order.
  //
  // The merge keeps the best records of all modules, so the k-th best
  // score of the records that all modules found is a floor for every
  // module: the module searches count their results together, and may
  // leave out of their stores what scores below it (Action's store of one
  // module keeps them).
  //
  // The modules' words are matched once for all of them among the strings
  // of the database's vocabulary, when it has one.
  //
  // A module search that ends while others still run frees what earlier
  // searches left (LeftoverQueue); this search leaves its stores and word
  // matches there once it has merged.
  std::unique_ptr<SearchLeftovers> leftovers;
  TopScores floor(TopScores::CountFor(query->GetQueryParams()));
  OrOutOfMemory([&] {
    leftovers = std::make_unique<SearchLeftovers>();
    const std::shared_ptr<const Vocabulary> vocabulary = SearchVocabulary();
    if (vocabulary) leftovers->words = std::make_unique<VocabularyMatches>(*vocabulary, *query);
    leftovers->stores.resize(modules);
    std::vector<StoreRef>& stores = leftovers->stores;
    VocabularyMatches* words = leftovers->words.get();
    std::atomic<size_t> ended{0};
    FanOut(modules, [&](size_t i) {
      stores[i].reset(m_modules[i]->SearchForRecord(query, &floor, words, i));
      if (ended.fetch_add(1, std::memory_order_relaxed) + 1 < modules) LeftoverQueue::Shared().Free();
    });
  });

  // The merge counts in a signed number; a larger maximum asks for all.
  const uint32_t maxResults = query->GetQueryParams().GetMaximumResults();
  const int32_t limit = static_cast<int32_t>(
      std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  ResultsStore* merged = OrOutOfMemory([&] {
    std::vector<ResultsStore*> merging(modules);
    for (size_t i = 0; i < modules; ++i) merging[i] = leftovers->stores[i].get();
    return ResultsStore::MergeResultsStore(merging, limit);
  });
  LeftoverQueue::Shared().Put(std::move(leftovers));
  return merged;
}

}  // namespace Sorv2
}  // namespace Pelk
