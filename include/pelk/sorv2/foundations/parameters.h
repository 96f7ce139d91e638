// Build parameters of a database and parameters of one search.
//
// Both are plain values that copy member-wise and allocate nothing. A
// database owns one Taker2Parameters and all its modules refer to that one
// object, so a change made through any module holds for all of them. Only
// the store flags and three sizes of it are stored with a database (the
// 24-byte parameters section, see Save).
#ifndef PELK_SORV2_FOUNDATIONS_PARAMETERS_H_
#define PELK_SORV2_FOUNDATIONS_PARAMETERS_H_

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "pelk/export.h"

namespace Pelk::Sorv2 {

// Scenario of the string-overlap similarity: selects its alfa and n-gram
// length. Values 0 to 6 are named; any other acts as the fallback row.
enum eStrOvrlpScenario : int32_t {
  eScenario0 = 0,
  eScenario1 = 1,
  eScenario2 = 2,
  eScenario3 = 3,
  eScenario4 = 4,
  eScenario5 = 5,
  eScenario6 = 6,
};

// How far the search for a query word reaches beyond exact matches.
enum eDatabaseSearchType : int32_t {
  eSearchExact = 0,                 // exact (and numeric) matches only
  eSearchApproximate = 1,           // approximate-index candidates as they score
  eSearchApproximateVerified = 2,   // approximate candidates confirmed by string similarity
  eDefaultDatabaseSearchType = eSearchApproximateVerified,
};

// How the target weight of a pair and the record norm are evaluated; any
// other value weighs every pair 1 against the record's word count.
enum eWeightEval : int32_t {
  eWeightEvalWordCount = 0,
  eWeightEvalLogLength = 1,        // ln(length + 1) of the record word
  eWeightEvalLengthFrequency = 2,  // length weighted by the string's frequency
  eWeightEvalTargetWeights = 3,    // the query's target weight of the field
  eWeightEvalFieldWeights = 4,     // the module's field weight
  eDefaultWeightEval = eWeightEvalLogLength,
};

// Which edges a result keeps: 0 none, 1 field edges, 2 word edges, 3 (and
// any other value) both.
enum eSearchMap : int32_t {
  eMapNone = 0,
  eMapFieldEdges = 1,
  eMapWordEdges = 2,
  eMapAllEdges = 3,
};

class PELK_SORV_API Taker2Parameters {
 public:
  static constexpr unsigned char m_MAX_STR_LEN = 128;
  static constexpr unsigned char m_MIN_EXACT_SUBSTR = 4;
  static constexpr unsigned char m_MAX_STR_LEN_ACE = 64;
  static unsigned char MAX_STR_LEN() { return m_MAX_STR_LEN; }
  static unsigned char MIN_EXACT_SUBSTR() { return m_MIN_EXACT_SUBSTR; }
  static unsigned char MAX_STR_LEN_ACE() { return m_MAX_STR_LEN_ACE; }

  // Version of the parameters section written by Save.
  static constexpr int32_t kSectionVersion = 1;
  // Largest starting size of a module's key table (slots of 8 bytes) that a
  // database takes: the default module limit on distinct strings.
  static constexpr uint32_t kMaxMinHashTable = 0x1000000;

  Taker2Parameters();
  // Copy every field of *other, except that the character width is reset
  // to 2.
  explicit Taker2Parameters(const Taker2Parameters* other);
  void Set(const Taker2Parameters& other);
  Taker2Parameters(const Taker2Parameters&) = default;
  Taker2Parameters& operator=(const Taker2Parameters&) = default;

  // Writes the 24-byte section: version (4), the five store flags (5),
  // 3 padding bytes, MaxTextStore, MinHashTable, MaxACEStore (4 each).
  // Throws FileIOException when the stream fails.
  void Save(std::ostream* os) const;
  // Reads the section and sets exactly the eight stored fields. A version
  // above 1 throws SorvException 503 before anything changes; a short or
  // failed stream throws FileIOException 2004 and changes nothing; a
  // MinHashTable above kMaxMinHashTable (which would size every new
  // module's key table from a damaged stream) throws SorvException 507 and
  // changes nothing.
  void Load(std::istream* is);

  // Writes the seven diagnostic lines (character width, special
  // characters, MaxACERows, Base) to `file`.
  void PrintTakeParameter(FILE* file) const;

  bool GetACEVert() const { return m_ACEVert; }

  bool GetDiskMode() const { return m_DiskMode; }
  // Sets DiskMode and the five store flags alike.
  void SetDiskMode(bool on);
  bool GetACEDiskMode() const { return m_ACEDiskMode; }
  void SetACEDiskMode(bool on) { m_ACEDiskMode = on; }
  bool GetTextStoreDiskMode() const { return m_TextStoreDiskMode; }
  void SetTextStoreDiskMode(bool on) { m_TextStoreDiskMode = on; }
  bool GetFieldStoreDiskMode() const { return m_FieldStoreDiskMode; }
  void SetFieldStoreDiskMode(bool on) { m_FieldStoreDiskMode = on; }
  bool GetHashVTableDiskMode() const { return m_HashVTableDiskMode; }
  void SetHashVTableDiskMode(bool on) { m_HashVTableDiskMode = on; }
  bool GetDataStoreDiskMode() const { return m_DataStoreDiskMode; }
  void SetDataStoreDiskMode(bool on) { m_DataStoreDiskMode = on; }
  bool GetIsDictionary() const { return m_IsDictionary; }
  void SetIsDictionary(bool on) { m_IsDictionary = on; }

  uint32_t GetMaxTextStore() const { return m_MaxTextStore; }
  void SetMaxTextStore(uint32_t n) { m_MaxTextStore = n; }
  uint32_t GetMinHashTable() const { return m_MinHashTable; }
  void SetMinHashTable(uint32_t n) { m_MinHashTable = n; }
  uint32_t GetMaxACEStore() const { return m_MaxACEStore; }
  void SetMaxACEStore(uint32_t n) { m_MaxACEStore = n; }
  uint32_t GetMaxRecords() const { return m_MaxRecords; }
  uint32_t GetMaxWords() const { return m_MaxWords; }

  unsigned char GetCharBytes() const { return m_CharBytes; }
  char16_t GetWordDelim() const { return m_WordDelim; }
  char16_t GetStrBeginChar() const { return m_StrBeginChar; }
  char16_t GetStrEndChar() const { return m_StrEndChar; }
  char16_t GetDontCare() const { return m_DontCare; }
  uint32_t GetBase() const { return m_Base; }
  uint32_t GetMaxACERows() const { return m_MaxACERows; }

 private:
  bool m_ACEVert;
  bool m_DiskMode;
  bool m_ACEDiskMode;
  bool m_TextStoreDiskMode;
  bool m_FieldStoreDiskMode;
  bool m_HashVTableDiskMode;
  bool m_DataStoreDiskMode;
  bool m_IsDictionary;
  uint32_t m_MaxTextStore;
  uint32_t m_MinHashTable;
  uint32_t m_MaxACEStore;
  uint32_t m_MaxRecords;
  uint32_t m_MaxWords;
  unsigned char m_CharBytes;  // bytes per stored character, always 2
  char16_t m_WordDelim;
  char16_t m_StrBeginChar;
  char16_t m_StrEndChar;
  char16_t m_DontCare;
  uint32_t m_Base;
  uint32_t m_MaxACERows;
};

class PELK_SORV_API QueryParameters {
 public:
  QueryParameters();
  QueryParameters(const QueryParameters&) = default;
  QueryParameters& operator=(const QueryParameters&) = default;

  eStrOvrlpScenario GetScenario() const { return m_Scenario; }
  // Stores the scenario and sets Alfa and NgramLen from its row.
  void SetScenario(eStrOvrlpScenario s);
  double GetAlfa() const { return m_Alfa; }
  void SetAlfa(double alfa) { m_Alfa = alfa; }
  unsigned char GetNgramLen() const { return m_NgramLen; }
  void SetNgramLen(unsigned char n) { m_NgramLen = n; }
  eDatabaseSearchType GetSearchType() const { return m_SearchType; }
  void SetSearchType(eDatabaseSearchType t) { m_SearchType = t; }
  uint32_t GetMaxACEResults() const { return m_MaxACEResults; }
  void SetMaxACEResults(uint32_t n) { m_MaxACEResults = n; }
  uint32_t GetSamDelMin() const { return m_SamDelMin; }
  void SetSamDelMin(uint32_t n) { m_SamDelMin = n; }
  uint32_t GetSamDelMax() const { return m_SamDelMax; }
  void SetSamDelMax(uint32_t n) { m_SamDelMax = n; }
  uint32_t GetMaximumResults() const { return m_MaximumResults; }
  void SetMaximumResults(uint32_t n) { m_MaximumResults = n; }
  unsigned char GetMinStrOvrlpThreshold() const { return m_MinStrOvrlpThreshold; }
  void SetMinStrOvrlpThreshold(unsigned char t) { m_MinStrOvrlpThreshold = t; }
  unsigned char GetMinStrOvrlpNumericalThreshold() const {
    return m_MinStrOvrlpNumericalThreshold;
  }
  void SetMinStrOvrlpNumericalThreshold(unsigned char t) { m_MinStrOvrlpNumericalThreshold = t; }
  float GetMinACEThreshold() const { return m_MinACEThreshold; }
  void SetMinACEThreshold(float t) { m_MinACEThreshold = t; }
  double GetMinThreshold() const { return m_MinThreshold; }
  void SetMinThreshold(double t) { m_MinThreshold = t; }
  eWeightEval GetTargetWeight() const { return m_TargetWeight; }
  void SetTargetWeight(eWeightEval w) { m_TargetWeight = w; }
  eSearchMap GetMap() const { return m_Map; }
  void SetMap(eSearchMap m) { m_Map = m; }
  bool GetOptimizeForPrecision() const { return m_OptimizeForPrecision; }
  void SetOptimizeForPrecision(bool on) { m_OptimizeForPrecision = on; }
  uint32_t GetMaxIntermediateResults() const { return m_MaxIntermediateResults; }
  void SetMaxIntermediateResults(uint32_t n) { m_MaxIntermediateResults = n; }
  // Query words of up to eight characters also match the stored strings
  // one or two typing errors away (ShortWordMatcher). Off by default.
  bool GetShortWordMatching() const { return m_ShortWordMatching; }
  void SetShortWordMatching(bool on) { m_ShortWordMatching = on; }

 private:
  eStrOvrlpScenario m_Scenario;
  double m_Alfa;
  unsigned char m_NgramLen;
  eDatabaseSearchType m_SearchType;
  uint32_t m_MaxACEResults;
  uint32_t m_SamDelMin;
  uint32_t m_SamDelMax;
  uint32_t m_MaximumResults;
  unsigned char m_MinStrOvrlpThreshold;
  unsigned char m_MinStrOvrlpNumericalThreshold;
  float m_MinACEThreshold;
  double m_MinThreshold;
  eWeightEval m_TargetWeight;
  eSearchMap m_Map;
  bool m_OptimizeForPrecision;
  uint32_t m_MaxIntermediateResults;
  bool m_ShortWordMatching;
};

// The (alfa, n-gram length) row of a string-overlap scenario; any value
// outside 0..6 gives (0.5, 3).
PELK_SORV_API void ScenarioSettings(eStrOvrlpScenario s, double& alfa, unsigned char& ngramLen);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_PARAMETERS_H_
