// Maestro: the module stream and module files.
//
// A module stream is a header (version, module number, fixed flag, six
// counters, five presence flags), the two field-weight tables, and the
// present store sections in the order text store, key hash table, field
// store, approximate index, record data store. Every number is
// little-endian; the header has two 3-byte gaps, written as zeros.

#include <cstdint>
#include <new>
#include <span>

#include "module/file_replacement.h"
#include "module/word_lookup.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {

namespace {

constexpr int32_t kModuleStreamVersion = 1;
constexpr uint8_t kGap[3] = {0, 0, 0};

}  // namespace

void Maestro::Save(std::ostream* out) {
  const bool hasHashTable = m_hashVTable && !m_hashVTable->IsEmpty();
  StreamHelper::WriteLong(out, kModuleStreamVersion);
  StreamHelper::WriteULong(out, m_moduleID);
  StreamHelper::WriteByte(out, m_fixed);
  StreamHelper::WriteBytes(out, kGap, sizeof kGap);
  StreamHelper::WriteULong(out, m_wCount);
  StreamHelper::WriteULong(out, m_textCount);
  StreamHelper::WriteULong(out, m_recCount);
  StreamHelper::WriteULong(out, m_primaryCount);
  StreamHelper::WriteULong(out, m_aceCount);
  StreamHelper::WriteULong(out, m_actualQueryCount);
  StreamHelper::WriteBool(out, m_textStore != nullptr);
  StreamHelper::WriteBool(out, hasHashTable);
  StreamHelper::WriteBool(out, m_fieldStore != nullptr);
  StreamHelper::WriteBool(out, m_ace != nullptr);
  StreamHelper::WriteBool(out, m_dataStore != nullptr);
  StreamHelper::WriteBytes(out, kGap, sizeof kGap);
  StreamHelper::WriteFloats(out, std::span<const float>(m_fieldWeights));
  StreamHelper::WriteFloats(out, std::span<const float>(m_fieldWeights2));

  if (m_textStore) m_textStore->Save(out);
  if (hasHashTable) m_hashVTable->Save(out);
  if (m_fieldStore) m_fieldStore->Save(out);
  if (m_ace) m_ace->Save(out);
  if (m_dataStore) {
    m_dataStore->Save(out, m_params->GetDataStoreDiskMode(), m_fieldStore.get(),
                      m_textStore.get());
  }
}

void Maestro::Save(const std::string& filename) {
  if (filename.empty()) throw SorvException(SorvException::InconsistentState);
  m_fileChecksum = ReplaceFile(filename, [this](std::ostream* out) { Save(out); });
  m_modFilename = filename;
}

void Maestro::Load(std::istream* in) {
  // The version reports the file error, the header after it the store's.
  SectionReader::File(in).Version(kModuleStreamVersion, kModuleStreamVersion);
  SectionReader header = SectionReader::Store(in);
  uint8_t gap[3];
  m_moduleID = header.ULong();
  m_fixed = header.Flag() ? 1 : 0;
  header.Bytes(gap, sizeof gap);
  m_wCount = header.ULong();
  m_textCount = header.ULong();
  m_recCount = header.ULong();
  m_primaryCount = header.ULong();
  m_aceCount = header.ULong();
  m_actualQueryCount = header.ULong();
  const bool hasTextStore = header.Flag();
  const bool hasHashTable = header.Flag();
  const bool hasFieldStore = header.Flag();
  const bool hasIndex = header.Flag();
  const bool hasDataStore = header.Flag();
  header.Bytes(gap, sizeof gap);
  header.Floats(std::span<float>(m_fieldWeights));
  header.Floats(std::span<float>(m_fieldWeights2));

  if (hasTextStore) m_textStore->Load(in, m_params->GetTextStoreDiskMode());
  if (hasHashTable) m_hashVTable->Load(in, m_params->GetHashVTableDiskMode());
  if (hasFieldStore) m_fieldStore->Load(in, m_params->GetFieldStoreDiskMode());
  if (hasIndex && !m_ace) {
    m_ace = OrOutOfMemory([&] { return std::make_unique<ACE>(*m_params, in); });
  }
  const bool dataStoreInMemory = !m_params->GetDataStoreDiskMode();
  if (hasDataStore) m_dataStore->Load(in, !dataStoreInMemory);

  // Each store checks its own section; the counters of the header must
  // agree with what the sections hold, or text IDs would point past them.
  if (m_textStore->GetSize() != m_textCount || m_fieldStore->GetSize() != m_primaryCount ||
      m_hashVTable->GetFilled() != m_primaryCount || m_primaryCount > m_textCount ||
      m_aceCount > m_textCount || (m_aceCount > 0 && !m_ace) ||
      (m_ace && !m_ace->IdsBelow(m_textCount))) {
    throw SorvException(SorvException::InconsistentState);
  }
  // The record and word counters size what a search allocates and bound
  // the record indexes it trusts: they must be the data store's.
  if (hasDataStore ? m_dataStore->GetRecordCount() != m_recCount ||
                         m_dataStore->GetSize() != m_wCount
                   : m_recCount != 0 || m_wCount != 0) {
    throw SorvException(SorvException::InconsistentState);
  }
  // A module saved while open continues where it stopped: its data store
  // gets back the text IDs of its words, so that later words and the norms
  // computed at fixation are right for every record. That walk checks every
  // occurrence; a fixed module's occurrences are checked on their own, so
  // that the search can take the record indexes of its lists as they are.
  if (!IsFixed() && hasDataStore && dataStoreInMemory) {
    m_dataStore->ResumeBuilding(m_fieldStore.get());
    RequireEveryStringFound();
  } else if (hasDataStore && hasFieldStore && !m_params->GetFieldStoreDiskMode()) {
    m_dataStore->CheckOccurrences(*m_fieldStore);
  }
}

void Maestro::RequireEveryStringFound() const {
  // An open module takes new words: a stored string that its key cannot
  // find would be stored a second time, and the module saved afterwards
  // could not be loaded.
  for (uint32_t t = 0; t < m_textCount; ++t) {
    unsigned char length = 0;
    const char16_t* text = m_textStore->GetTextItemPtr(t, &length);
    if (text == nullptr) throw SorvException(SorvException::InconsistentState);
    uint32_t key = s_StringHashFt.GetStringHash(std::u16string(text));
    if (FindStoredWord(*m_hashVTable, *m_textStore, m_file.get(), key, text) != t) {
      throw SorvException(SorvException::InconsistentState);
    }
  }
}

}  // namespace Pelk::Sorv2
