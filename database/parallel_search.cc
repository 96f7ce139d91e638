// The database search: every module searched on its own task, the module
// stores merged into one ranked store.
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/search_refs.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk {
namespace Sorv2 {

namespace {

using ModuleTask = Task<TaskParams, ResultsStore*>;

}  // namespace

ResultsStore* RecordSearch::Action(TaskParams p) {
  return m_modules[static_cast<int32_t>(p.moduleIndex)]->SearchForRecord(p.query);
}

ResultsStore* RecordSearch::SearchForRecord(SorvQuery* query) {
  if (!query || query->GetQuerySize() == 0 || m_modules.empty()) return ResultsStore::Create();
  if (m_params.GetDiskMode()) {
    for (size_t i = 0; i < m_modules.size(); ++i) {
      if (!m_modules[i]) {
        m_modules[i] = std::make_unique<Maestro>(m_params, CreateModuleFilename(i + 1),
                                                 m_logEnabled, m_logFolder);
      }
    }
  }
  const size_t modules = m_modules.size();
  if (modules == 1) return m_modules[0]->SearchForRecord(query);

  // Every module but the last gets a task; the calling thread searches the
  // last one meanwhile instead of only waiting.
  std::vector<std::unique_ptr<ModuleTask>> tasks;
  tasks.reserve(modules - 1);
  for (uint32_t i = 0; i + 1 < modules; ++i) {
    tasks.push_back(std::make_unique<ModuleTask>(this, TaskParams{i, query}));
    tasks.back()->Start();
  }
  std::vector<StoreRef> stores(modules);
  std::optional<std::string> lastError;
  try {
    stores[modules - 1].reset(Action(TaskParams{static_cast<uint32_t>(modules - 1), query}));
  } catch (const std::exception& e) {
    lastError = e.what();
  }

  // A failed module search is reported after every task has ended, as a
  // task failure, the first in module order.
  std::optional<std::string> error;
  for (size_t i = 0; i + 1 < modules; ++i) {
    tasks[i]->Wait();
    if (tasks[i]->GetTaskState() == eTaskFailed) {
      if (!error) error = tasks[i]->GetTaskError();
    } else {
      stores[i].reset(tasks[i]->GetResult());
    }
    tasks[i].reset();
  }
  if (!error) error = lastError;
  if (error) throw BaseException(eErrTaskFailed, *error);

  std::vector<ResultsStore*> merging(modules);
  for (size_t i = 0; i < modules; ++i) merging[i] = stores[i].get();
  // The merge counts in a signed number; a larger maximum asks for all.
  const uint32_t maxResults = query->GetQueryParams().GetMaximumResults();
  const int32_t limit = static_cast<int32_t>(
      std::min<uint32_t>(maxResults, std::numeric_limits<int32_t>::max()));
  return ResultsStore::MergeResultsStore(merging, limit);
}

}  // namespace Sorv2
}  // namespace Pelk
