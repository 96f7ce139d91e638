// Maestro's search calls: each builds the view of the module that a search
// reads and hands the work to ModuleSearch.
#include <atomic>
#include <mutex>
#include <vector>

#include "module/module_search.h"
#include "module/module_view.h"
#include "module/search_state.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

// The view borrows raw pointers and copies the counters, so it must not outlive the module and
// does not see records added after it is built.
ModuleView Maestro::View() const {
  ModuleView view;
  view.moduleID = m_moduleID;
  view.recCount = m_recCount;
  view.fixed = m_fixed != 0;
  view.textStore = m_textStore.get();
  view.hashVTable = m_hashVTable.get();
  view.fieldStore = m_fieldStore.get();
  view.ace = m_ace.get();
  view.dataStore = m_dataStore.get();
  view.fieldWeights = m_fieldWeights;
  // Null unless the module was constructed from a file name, the one constructor that opens a
  // positional file.
  view.file = m_positional.get();
  view.state = m_searchState.get();
  view.logMutex = &m_logMutex;
  // A null log tells the search that logging is off.
  view.log = m_logEnabled ? &m_log : nullptr;
  return view;
}

void Maestro::PrepareSearch() {
  // A fixed module fixated its index with everything else.
  if (IsFixed() || !m_ace) return;
  // Searches of an open module may run at once; the lock lets one at a time fixate the shared
  // index.
  std::lock_guard<std::mutex> lock(m_prepareMutex);
  m_ace->Fixate();
}

ResultsStore* Maestro::SearchForRecord(SorvQuery* query) { return SearchForRecord(query, nullptr); }

ResultsStore* Maestro::SearchForRecord(SorvQuery* query, TopScores* sharedFloor) {
  return SearchForRecord(query, sharedFloor, nullptr, 0);
}

ResultsStore* Maestro::SearchForRecord(SorvQuery* query, TopScores* sharedFloor,
                                       const VocabularyMatches* vocabulary, size_t moduleIndex) {
  query->CheckSearchable();
  PrepareSearch();
  // ModuleSearch keeps a reference to the view, so it needs a named local that lives until Run
  // returns.
  const ModuleView view = View();
  return ModuleSearch(view, vocabulary, moduleIndex).Run(query, sharedFloor);
}

// Unlike SearchForRecord, this neither checks the query nor fixates the index first; the null
// drops the approximate matches found.
void Maestro::QueryFrequencies(SorvQuery* query, std::vector<uint32_t>& freq) const {
  const ModuleView view = View();
  ModuleSearch(view).QueryFrequencies(query, freq, nullptr);
}

ResultsStore* Maestro::Action(MaestroTaskParams p) {
  const ModuleView view = View();
  return ModuleSearch(view).EvaluateRange(p);
}

}  // namespace Pelk::Sorv2
