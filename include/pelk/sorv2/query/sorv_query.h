// SorvQuery: the search request handed to a module or a database.
//
// Holds an ordered list of weighted query words (each with a string type, a
// field ID and a group number), the per-query parameters, optional target
// weights and masks per field ID, the merge parameters that relate this
// search to the result of an earlier one, optional filtering records, the
// evaluation type that combines a record's score, and a random identifier
// that the module log shows.
//
// Invariants:
//   1. The five per-word vectors are parallel: entry i of each describes the
//      i-th inserted word.
//   2. A word inserted without a group gets its 1-based position as group,
//      so by default every word is its own group.
//   3. Both 1024-entry tables (target weights, masks) are indexed by field
//      ID; entry 0 of the weights holds their sum (or the word count).
//      Reading a field ID of 1024 or more yields 0.
//   4. The GUID is drawn when a query is created from a type and kept by
//      every copy.
//
// Ownership: reference counted (RefCounter); Create() and Clone() hand out
// one reference. The query holds one counted reference to its merge result
// and one to its filtering records, given back when it is destroyed or when
// they are replaced.
//
// Thread safety: no lock. A database search reads one query from several
// module tasks at once; nobody may change the query while a search that uses
// it runs.
#ifndef PELK_SORV2_QUERY_SORV_QUERY_H_
#define PELK_SORV2_QUERY_SORV_QUERY_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/export.h"
#include "pelk/ref.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/query/query_guid.h"

namespace Pelk {

namespace Sorv2 {

class PelkFilteringRecords;
class ResultsStore;

// How a search relates to its merge result, when that holds any result.
enum eMergeOp : int32_t {
  eMergeOpNone = 0,  // no merging
  // Only records that scored above 0 and at least the merge threshold in
  // the merge result; the merge result's stored candidates join the search.
  eMergeOpWithin = 1,
  // Only records that scored below the merge threshold in the merge result
  // (absent records count as -1).
  eMergeOpBelow = 2,
  // Every other value takes no candidate at all.
};

}  // namespace Sorv2

// How record evaluation combines the field edges into the record score,
// from the sum of the query-side weights, the sum of the target-side weights
// and the mean score.
enum eQueryType : int32_t {
  eQueryTypeBoth = 0,    // sqrt(target sum * query sum) * mean
  eQueryTypeQuery = 1,   // query sum * mean
  eQueryTypeTarget = 2,  // target sum * mean
  // Beyond the three above: a record passes when the score of type 0
  // reaches the threshold, and ranks by the query's share first,
  // 0.98 * (query sum * mean) + 0.02 * (the score of type 0), so that a
  // record lacking some field no longer outranks the complete one.
  eQueryTypeQueryFirst = 3,
};

class PELK_SORV_API SorvQuery : public RefCounter {
 public:
  // Entries of the target weight and mask tables, indexed by field ID.
  static constexpr uint32_t kFieldTableSize = 1024;
  // GetWordGroup() past the last word; never a real group.
  static constexpr uint16_t kNoQryCnt = 65535;

  // A new query of `type` with default parameters and a new GUID, holding
  // one reference for the caller.
  static SorvQuery* Create(eQueryType type);
  // A copy of `other` (see the private copy constructor), holding one
  // reference for the caller.
  static SorvQuery* Create(SorvQuery& other);
  SorvQuery* Clone() { return Create(*this); }

  // Copies everything, merge parameters and GUID included, and shares the
  // source's merge result and filtering records; this query keeps its own
  // reference count.
  SorvQuery& operator=(const SorvQuery& other);

  // Appends a word. Returns 0 and stores nothing when `weight` is not above
  // 0 or `word` is empty. A `group` of 0 gives the word its 1-based
  // position as group; the call then returns 1, else it returns `group`.
  // Running out of memory raises SorvException 5 and stores nothing.
  uint32_t InsertQueryWord(const std::u16string& word, float weight, Sorv2::eStrType type,
                           uint16_t fieldID, uint16_t group);
  // Removes all words; everything else stays.
  void CleanQueryWords();

  // The most words a query may have when it is searched: evaluation keeps
  // one flag per query word in tables of this size.
  static constexpr uint32_t kMaxSearchedWords = 1024;
  // Raises BaseException 1, its argument naming what is wrong, when the
  // query cannot be searched as it stands: more than kMaxSearchedWords
  // words; a word weight (SetQueryWordWeight) that is negative, infinite or
  // NaN; a NaN record threshold (MinThreshold) or approximate-index
  // threshold (MinACEThreshold); a search type other than 0, 1 or 2; a NaN
  // merge threshold. Every search calls it before it starts.
  void CheckSearchable() const;

  // Fills the outputs for word `i` and returns false; returns true and
  // changes nothing when `i` is past the last word.
  bool GetQueryItem(uint32_t i, std::u16string& word, float& weight, Sorv2::eStrType& type,
                    uint16_t& fieldID) const;
  uint32_t GetQueryWordsCount() const { return static_cast<uint32_t>(m_words.size()); }
  // Both give the number of inserted words.
  uint64_t GetQuerySize() const { return m_wordGroups.size(); }
  uint64_t GetVirtualQuerySize() const { return m_wordGroups.size(); }
  // The group number of word `i` (which word edges carry as their QryCnt),
  // or kNoQryCnt past the last word. GetQryCnt is the same.
  uint16_t GetWordGroup(uint32_t i) const;
  uint16_t GetQryCnt(uint32_t i) const;
  // The field ID of word `i` (0: any field), or 0 past the last word.
  uint16_t GetQueryFieldID(uint32_t i) const;
  // The length of word `i` cut to 16 bits, or 0 when `i` is not below the
  // word count taken as a 16-bit value.
  uint16_t GetWordLen(uint16_t i) const;
  // REQUIRES: i < GetQueryWordsCount().
  float GetQueryWordWeight(uint32_t i) const { return m_wordWeights[i]; }
  void SetQueryWordWeight(uint32_t i, float w) { m_wordWeights[i] = w; }
  Sorv2::eStrType GetQueryStringType(uint32_t i) const { return m_strTypes[i]; }
  // The sum of the word weights in insertion order, in single precision.
  float GetQueryNorm() const;

  // Takes entries 1 to n-1 of `weights`, n being the number of words (at
  // most 1024); entry 0 is never read. When they sum to (almost) 0 each
  // becomes 1.0, entry 0 becomes n and the weights are not in force (false).
  // Otherwise entry 0 becomes their sum, the weights are in force, the
  // target-weight evaluation of the parameters switches to the query's
  // weights, and the call returns true.
  // REQUIRES: `weights` has at least as many entries as the query has words
  // (or 1024).
  bool SetTargetFieldWeights(const float* weights);
  // Copies entries 1 to 1023 into out[1..1023]; returns IsTargetWeightSet().
  bool GetTargetFieldWeights(float* out) const;
  bool IsTargetWeightSet() const { return m_targetWeightSet; }
  // Entry `fieldID`, or 0 for a field ID of 1024 or more.
  float GetTargetWeight(uint32_t fieldID) const;

  // Takes entries 0 to n-1 of `masks` (n as above), each clamped to
  // -100..100 hundredths. Returns whether any of them is non-zero.
  // REQUIRES: `masks` has at least as many entries as the query has words
  // (or 1024).
  bool SetTargetFieldMasks(const int16_t* masks);
  // Copies entries 1 to 1023 into out[1..1023]; returns IsTargetMaskSet().
  bool GetTargetFieldMasks(int16_t* out) const;
  bool IsTargetMaskSet() const { return m_targetMaskSet; }
  // The raw entry in hundredths, or 0 for a field ID of 1024 or more.
  int16_t GetTargetFieldMask(uint16_t fieldID) const;
  // The entry as a fraction (-1.0 to 1.0), or 0 for a field ID of 1024 or
  // more.
  float GetTargetMask(uint32_t fieldID) const;

  // Makes `pMergeResult` (which gets a reference) the merge result, in place
  // of the one held before. A null store raises BaseException 1 and changes
  // nothing.
  void SetupMergeParams(Sorv2::ResultsStore* pMergeResult, Sorv2::eMergeOp op, float threshold);
  // No reference is taken.
  Sorv2::ResultsStore* GetMergeResult() const { return m_mergeResult.get(); }
  Sorv2::eMergeOp GetMergeOp() const { return m_mergeOp; }
  float GetMergeThreshold() const { return m_mergeThreshold; }

  void SetStoreMergeData(bool store) { m_storeMergeData = store; }
  bool GetStoreMergeData() const { return m_storeMergeData; }
  void SetAutoQuerySplitting(bool split) { m_autoQuerySplitting = split; }
  bool GetAutoQuerySplitting() const { return m_autoQuerySplitting; }

  // Field groups, none by default: a query word given with a field of a
  // group (a number other than 0) also pairs with the record words of the
  // group's other fields, as given name and surname do when a person
  // writes them in either order. Other fields stay per field.
  void SetFieldGroup(uint16_t fieldID, uint16_t group);
  uint16_t GetFieldGroup(uint16_t fieldID) const {
    return fieldID < m_fieldGroups.size() ? m_fieldGroups[fieldID] : 0;
  }
  bool InOneFieldGroup(uint16_t a, uint32_t b) const {
    const uint16_t group = GetFieldGroup(a);
    return group != 0 && b < m_fieldGroups.size() && m_fieldGroups[b] == group;
  }

  void SetQueryEvaluationType(eQueryType type) { m_queryType = type; }
  eQueryType GetQueryEvaluationType() const { return m_queryType; }

  // Makes `f` (which gets a reference unless null) the filtering records, in
  // place of those held before.
  void SetPelkFilteringRecords(Sorv2::PelkFilteringRecords* f);
  // No reference is taken.
  Sorv2::PelkFilteringRecords* GetPelkFilteringRecords() const { return m_filteringRecords.get(); }

  Sorv2::QueryParameters& GetQueryParams() { return m_queryParams; }
  const Sorv2::QueryParameters& GetQueryParams() const { return m_queryParams; }

  const QueryGuid& GetQueryGuid() const { return m_queryGuid; }
  // The GUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
  std::string GetQueryGuidString() const { return m_queryGuid.ToString(); }

 private:
  explicit SorvQuery(eQueryType type);
  // Takes over parameters, type, GUID, words, the merge-data and splitting
  // switches, both "set" flags and each table whose flag is on (the others
  // start zeroed), and shares the filtering records. The copy has no merge
  // result, operation 0 and threshold 1.0.
  SorvQuery(const SorvQuery& other);
  ~SorvQuery() override;

  Sorv2::QueryParameters m_queryParams;
  Ref<Sorv2::ResultsStore> m_mergeResult;
  Sorv2::eMergeOp m_mergeOp = Sorv2::eMergeOpNone;
  float m_mergeThreshold = 1.0f;
  bool m_storeMergeData = false;
  bool m_autoQuerySplitting = true;
  Ref<Sorv2::PelkFilteringRecords> m_filteringRecords;
  eQueryType m_queryType;
  std::vector<std::u16string> m_words;
  std::vector<uint16_t> m_wordGroups;
  std::vector<uint16_t> m_fieldIds;
  std::vector<Sorv2::eStrType> m_strTypes;
  std::vector<float> m_wordWeights;
  std::array<float, kFieldTableSize> m_targetWeights{};
  std::array<int16_t, kFieldTableSize> m_targetMasks{};  // hundredths, -100..100
  bool m_targetWeightSet = false;
  bool m_targetMaskSet = false;
  QueryGuid m_queryGuid;
  std::vector<uint16_t> m_fieldGroups;  // by field ID; empty without groups
};

}  // namespace Pelk

#endif  // PELK_SORV2_QUERY_SORV_QUERY_H_
