/*
 * Decides for each shared structure whether the module's present state allows it, returning null
 * if not, and otherwise hands it out. What must be built is built under a once flag of its own, so
 * one caller builds while the others wait. The flags are never reset, so a state must keep serving
 * the module it first built for. The pointers returned stay owned by the state and end with it.
 */
#include "module/search_state.h"

#include <optional>

#include "foundations/positional_file.h"
#include "module/frequent_strings.h"
#include "module/module_view.h"
#include "module/record_norms.h"
#include "module/record_restriction.h"
#include "module/search_strings.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

// Defined here because destroying the unique_ptr members needs their types complete, and the
// header only declares them.
SearchState::SearchState() = default;
SearchState::~SearchState() = default;

const SearchStrings* SearchState::VerificationStrings(const ModuleView& module) const {
  if (!module.fixed || module.IsDiskBased() || !module.textStore ||
      module.textStore->IsDiskMode()) {
    return nullptr;
  }
  // Copy can return null for too much text; the flag is then spent, and later calls return null
  // without another attempt.
  std::call_once(m_stringsOnce, [&] { m_strings = SearchStrings::Copy(*module.textStore); });
  return m_strings.get();
}

// With a file, the IDs are read through a stream that is opened only by the call that builds the
// index.
const RecordIdIndex* SearchState::RecordIds(const ModuleView& module) const {
  if (!module.fixed && !module.IsDiskBased()) return nullptr;
  std::call_once(m_recordIdsOnce, [&] {
    std::optional<PositionalStream> in;
    if (module.file) in.emplace(*module.file);
    const DataStore& data = *module.dataStore;
    m_recordIds = std::make_unique<const RecordIdIndex>(module.recCount, [&](uint32_t r) {
      const RWIndex_t rw = MakeRWIndex(r, 0);
      return in ? data.GetRecordIDFromRWIndex(&*in, rw) : data.GetRecordIDFromRWIndex(rw);
    });
  });
  return m_recordIds.get();
}

const RecordNorms* SearchState::LengthNorms(const ModuleView& module) const {
  if (!module.fixed || module.IsDiskBased() || !module.dataStore->IsFixated()) return nullptr;
  std::call_once(m_normsOnce,
                 [&] { m_norms = RecordNorms::Copy(*module.dataStore, module.recCount); });
  return m_norms.get();
}

WordMatchCache* SearchState::WordMatches(const ModuleView& module) const {
  if (!module.fixed && !module.IsDiskBased()) return nullptr;
  if (module.ace && !module.ace->IsFixated()) return nullptr;
  return &m_wordMatches;
}

const FrequentStrings* SearchState::FrequentStringRecords(const ModuleView& module) const {
  if (!module.fixed || module.IsDiskBased() || !module.fieldStore ||
      module.fieldStore->GetFixed() != FieldStore::kFixed) {
    return nullptr;
  }
  std::call_once(m_frequentOnce,
                 [&] { m_frequent = FrequentStrings::Build(*module.fieldStore, module.recCount); });
  return m_frequent.get();
}

}  // namespace Sorv2
}  // namespace Pelk
