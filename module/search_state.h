// SearchState: what the searches of a module build once and then share.
//
// Three layouts of a module's contents make its searches faster: its
// strings in one array for verification, an index from record ID to record
// for filtering and merging, and its records' length norms in one array.
// Each is built by the first search that needs it, exactly once however
// many searches start at the same time, and only read afterwards; they
// exist for fixed (or disk-based) modules only, which never change. The
// short-word matcher exists for open modules too and is built again when
// the module has gained strings since. The cache of word matches exists for
// fixed and disk-based modules; it goes with the state, so a module that
// changes never answers from it. The record bitmaps of frequent strings
// exist for fixed in-memory modules.
//
// Thread safety: every member may be called from any thread.
#ifndef PELK_SORV2_MODULE_SEARCH_STATE_H_
#define PELK_SORV2_MODULE_SEARCH_STATE_H_

#include <cstdint>
#include <memory>
#include <mutex>

#include "module/word_match_cache.h"

namespace Pelk {
namespace Sorv2 {

class FrequentStrings;
class RecordIdIndex;
class RecordNorms;
class SearchStrings;
class ShortWordMatcher;
struct ModuleView;

class SearchState {
 public:
  SearchState();
  ~SearchState();
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  // The strings of a fixed in-memory module; null for other modules.
  const SearchStrings* VerificationStrings(const ModuleView& module) const;
  // The record indexes of every record ID of a fixed or disk-based module;
  // null for an open module.
  const RecordIdIndex* RecordIds(const ModuleView& module) const;
  // The records' length norms of a fixed in-memory module; null for other
  // modules.
  const RecordNorms* LengthNorms(const ModuleView& module) const;
  // The short-word matcher over the module's strings (module/short_words.cc).
  std::shared_ptr<const ShortWordMatcher> ShortWords(const ModuleView& module) const;
  // What query words matched in a module that no longer changes; null for
  // an open module.
  WordMatchCache* WordMatches(const ModuleView& module) const;
  // The record bitmaps of the frequent strings of a fixed in-memory module;
  // null for other modules.
  const FrequentStrings* FrequentStringRecords(const ModuleView& module) const;

 private:
  mutable std::once_flag m_stringsOnce;
  mutable std::shared_ptr<const SearchStrings> m_strings;
  mutable std::once_flag m_recordIdsOnce;
  mutable std::unique_ptr<const RecordIdIndex> m_recordIds;
  mutable std::once_flag m_normsOnce;
  mutable std::shared_ptr<const RecordNorms> m_norms;
  mutable std::mutex m_shortWordsMutex;  // guards the two below
  mutable std::shared_ptr<const ShortWordMatcher> m_shortWords;
  mutable uint32_t m_shortWordsCount = 0;  // strings the matcher was built over
  mutable WordMatchCache m_wordMatches;
  mutable std::once_flag m_frequentOnce;
  mutable std::unique_ptr<const FrequentStrings> m_frequent;
};

}  // namespace Sorv2
}  // namespace Pelk

#endif  // PELK_SORV2_MODULE_SEARCH_STATE_H_
