// Maestro: entering records and words, the closing test and fixation.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "module/string_type_rules.h"
#include "module/word_lookup.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {

namespace {

// The approximate index and its numeric-type test see a length of at most
// 255: a longer string reads as 255 rather than as its length modulo 256,
// so the index (which stores nothing of 64 characters or more) never files
// a truncated view of it.
unsigned char IndexLength(const std::u16string& word) {
  return static_cast<unsigned char>(std::min<size_t>(word.size(), 255));
}

// Whether a stored string of this type goes into the approximate index.
bool BelongsInIndex(eStrType type, const std::u16string& word) {
  const StringTypeRule& rule = RuleOf(type);
  return rule.indexed && IndexLength(word) >= rule.minIndexed;
}

}  // namespace

void Maestro::InsertRecordHead(uint64_t recID) {
  // A fixed or disk-based module takes no more records, just as it takes no
  // more words.
  if (IsDiskBased() || IsFixed()) return;
  sRIHead head{};
  head.RecID = recID;
  head.StartWordIndex = m_wCount;
  m_dataStore->InsertRecordHeader(head);
}

uint32_t Maestro::InsertItem(const std::u16string& word, uint32_t fieldID, eStrType type,
                             bool /*flag*/) {
  if (IsDiskBased() || IsFixed()) return m_wCount;
  if (type == eStrNotGiven) type = GetStrType(word, Taker2Parameters::MIN_EXACT_SUBSTR());
  if (!RuleOf(type).kept) return m_wCount;
  const bool inIndex = BelongsInIndex(type, word);
  if (!m_hashVTable) return m_wCount;

  // Every check comes before the first change: a word that the data store
  // refuses (field step, order, word-index limit) leaves the module exactly
  // as it was, so no text item is ever left without its key, occurrence
  // list and index entry.
  m_dataStore->ValidateWord(fieldID);
  uint32_t key = s_StringHashFt.GetStringHash(word);
  if (const std::optional<uint32_t> id =
          FindStoredWord(*m_hashVTable, *m_textStore, m_file.get(), key, word.c_str())) {
    if (!m_fieldStore->CanAppend()) throw BaseException(eErrIndexOutOfRange, "[368]");
    const RWIndex_t rw = m_dataStore->InsertWord(*id, fieldID);
    m_fieldStore->Append(*id, rw);
  } else {
    if (inIndex && !m_ace) {
      m_ace = OrOutOfMemory([this] { return std::make_unique<ACE>(*m_params); });
    }
    // The key goes in first: a key table that refuses it (a full or
    // damaged table) leaves the other stores untouched.
    const uint32_t textID = m_textStore->GetSize();
    if (m_hashVTable->Add(key, textID) != HashVTable::AddOutcome::kAdded) {
      throw SorvException(SorvException::InconsistentState);
    }
    const RWIndex_t rw = m_dataStore->InsertWord(textID, fieldID);
    m_textStore->Insert(word.c_str());
    ++m_textCount;
    m_fieldStore->CreateNewList(rw);
    ++m_primaryCount;
    if (inIndex) {
      m_ace->Insert(IndexLength(word), word.c_str(), textID);
      ++m_aceCount;
    }
  }
  return ++m_wCount;
}

uint32_t Maestro::InsertRecord() {
  if (IsDiskBased() || IsFixed()) return m_recCount;
  m_dataStore->InsertRecord();
  return ++m_recCount;
}

bool Maestro::MustCloseModule() const {
  return m_wCount + 8 > m_params->GetMaxWords() || m_recCount + 8 > m_params->GetMaxRecords() ||
         m_primaryCount + 64 > m_params->GetMaxTextStore() ||
         m_aceCount + 64 > m_params->GetMaxACEStore();
}

void Maestro::Fixate() {
  if (IsFixed()) return;
  if (m_hashVTable) m_hashVTable->CreateIndLists();
  // A field store that cannot read back its own lists is corrupt; fixating
  // the rest would leave a module whose occurrence lists never froze.
  if (m_fieldStore) m_fieldStore->MakeFixed();
  if (m_ace) m_ace->Fixate();
  if (m_dataStore) {
    m_dataStore->Fixate(m_params->GetDataStoreDiskMode(), m_fieldStore.get(), m_textStore.get());
  }
  m_fixed = 1;
}

uint32_t Maestro::GetItemIDfromHashkeyInTextstore(uint32_t& key, const char16_t* word) const {
  const std::optional<uint32_t> id =
      FindStoredWord(*m_hashVTable, *m_textStore, m_file.get(), key, word);
  return id ? *id + 1 : 0;
}

}  // namespace Pelk::Sorv2
