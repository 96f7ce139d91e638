/*
 * Holds the defaults of the database and query settings, and saves and loads the part of the
 * database settings that belongs in a file. Save and Load must keep the same field order, since
 * the section carries no field names. Settings outside that section keep their current values
 * through a Load. On the query side, a scenario number is turned into a weight and an n-gram
 * length that are stored beside it.
 */
#include "pelk/sorv2/foundations/parameters.h"

#include <string>

#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/foundations/utf8.h"

namespace Pelk::Sorv2 {

namespace {

// After the version: five store flags, three padding bytes and three
// 32-bit sizes.
constexpr uint8_t kPadding[3] = {0, 0, 0};

}  // namespace

Taker2Parameters::Taker2Parameters()
    : m_ACEVert(true),
      m_DiskMode(false),
      m_ACEDiskMode(false),
      m_TextStoreDiskMode(false),
      m_FieldStoreDiskMode(false),
      m_HashVTableDiskMode(false),
      m_DataStoreDiskMode(false),
      m_IsDictionary(false),
      m_MaxTextStore(0x1000000),
      m_MinHashTable(100),
      m_MaxACEStore(0x1000000),
      m_MaxRecords(0x800000),
      m_MaxWords(0x1000000),
      m_CharBytes(2),
      m_WordDelim(u' '),
      m_StrBeginChar(u'_'),
      m_StrEndChar(u'_'),
      m_DontCare(u'?'),
      m_Base(10),
      m_MaxACERows(0x1000000) {}

// Copies everything, then sets the character size to 2 whatever the source held; Set does the
// same.
Taker2Parameters::Taker2Parameters(const Taker2Parameters* other) : Taker2Parameters(*other) {
  m_CharBytes = 2;
}

void Taker2Parameters::Set(const Taker2Parameters& other) {
  *this = other;
  m_CharBytes = 2;
}

// Switches the general flag and the five store flags together. Save writes just the five, so
// m_DiskMode does not come back through Load.
void Taker2Parameters::SetDiskMode(bool on) {
  m_DiskMode = on;
  m_ACEDiskMode = on;
  m_TextStoreDiskMode = on;
  m_FieldStoreDiskMode = on;
  m_HashVTableDiskMode = on;
  m_DataStoreDiskMode = on;
}

// Layout: version, five flags, three padding bytes, three sizes. Five flags and three padding
// bytes make eight, which keeps the sizes on a four-byte boundary.
void Taker2Parameters::Save(std::ostream* os) const {
  StreamHelper::WriteLong(os, kSectionVersion);
  for (const bool flag : {m_ACEDiskMode, m_TextStoreDiskMode, m_FieldStoreDiskMode,
                          m_HashVTableDiskMode, m_DataStoreDiskMode}) {
    StreamHelper::WriteBool(os, flag);
  }
  StreamHelper::WriteBytes(os, kPadding, sizeof kPadding);
  StreamHelper::WriteULong(os, m_MaxTextStore);
  StreamHelper::WriteULong(os, m_MinHashTable);
  StreamHelper::WriteULong(os, m_MaxACEStore);
}

void Taker2Parameters::Load(std::istream* is) {
  SectionReader section = SectionReader::File(is);
  section.Version(kSectionVersion);
  // Everything is read before anything is set, so that a damaged section
  // changes nothing.
  bool flags[5];
  for (bool& flag : flags) flag = section.Flag();
  uint8_t padding[sizeof kPadding];
  // The padding is read only to move past it; its values are not checked.
  section.Bytes(padding, sizeof padding);
  const uint32_t maxTextStore = section.ULong();
  const uint32_t minHashTable = section.ULong();
  const uint32_t maxACEStore = section.ULong();
  // The last check before the assignments: a value above the limit throws while the object still
  // holds its old settings.
  if (minHashTable > kMaxMinHashTable) throw SorvException(SorvException::InconsistentState);
  m_ACEDiskMode = flags[0];
  m_TextStoreDiskMode = flags[1];
  m_FieldStoreDiskMode = flags[2];
  m_HashVTableDiskMode = flags[3];
  m_DataStoreDiskMode = flags[4];
  m_MaxTextStore = maxTextStore;
  m_MinHashTable = minHashTable;
  m_MaxACEStore = maxACEStore;
}

void Taker2Parameters::PrintTakeParameter(FILE* file) const {
  std::fprintf(file, "SorvChar bytes = %u\n", static_cast<unsigned>(m_CharBytes));
  // Each of these fields is a single unit with no terminating zero, hence the views of length 1.
  std::fprintf(file, "don't care = <%s>\n", Utf16ToUtf8(std::u16string_view(&m_DontCare, 1)).c_str());
  std::fprintf(file, "StrBegin = <%s>\n", Utf16ToUtf8(std::u16string_view(&m_StrBeginChar, 1)).c_str());
  std::fprintf(file, "StrEnd = <%s>\n", Utf16ToUtf8(std::u16string_view(&m_StrEndChar, 1)).c_str());
  std::fprintf(file, "Word delimiter = <%s>\n", Utf16ToUtf8(std::u16string_view(&m_WordDelim, 1)).c_str());
  std::fprintf(file, "ACE max inserts = %lu\n", static_cast<unsigned long>(m_MaxACERows));
  std::fprintf(file, "base = %lu\n", static_cast<unsigned long>(m_Base));
}

// Any scenario outside 0 to 6 gets 0.5 and length 3. Scenario 4, for example, gives 0.4 and length
// 1.
void ScenarioSettings(eStrOvrlpScenario s, double& alfa, unsigned char& ngramLen) {
  switch (s) {
    case 0: alfa = 0.25; ngramLen = 2; break;
    case 1: alfa = 0.0; ngramLen = 1; break;
    case 2: alfa = 0.0; ngramLen = 3; break;
    case 3: alfa = 0.15; ngramLen = 2; break;
    case 4: alfa = 0.4; ngramLen = 1; break;
    case 5: alfa = 1.0; ngramLen = 3; break;
    case 6: alfa = 0.4; ngramLen = 2; break;
    default: alfa = 0.5; ngramLen = 3; break;
  }
}

// The weight 0.25 and length 2 repeat what ScenarioSettings gives for 0. The constructor does not
// call it, so the two places must be changed together.
QueryParameters::QueryParameters()
    : m_Scenario(eScenario0),
      m_Alfa(0.25),
      m_NgramLen(2),
      m_SearchType(eDefaultDatabaseSearchType),
      m_MaxACEResults(5000),
      m_SamDelMin(2),
      m_SamDelMax(4),
      m_MaximumResults(200),
      m_MinStrOvrlpThreshold(80),
      m_MinStrOvrlpNumericalThreshold(80),
      m_MinACEThreshold(0.7f),
      m_MinThreshold(0.8),
      m_TargetWeight(eDefaultWeightEval),
      m_Map(eMapAllEdges),
      m_OptimizeForPrecision(false),
      m_MaxIntermediateResults(2000),
      m_ShortWordMatching(false) {}

// Overwrites any weight and n-gram length set before; the other query settings stay as they are.
void QueryParameters::SetScenario(eStrOvrlpScenario s) {
  m_Scenario = s;
  ScenarioSettings(s, m_Alfa, m_NgramLen);
}

}  // namespace Pelk::Sorv2
