/*
 * Holds the state of one search query: its words, search parameters, target field tables and merge
 * settings. A word is spread over five parallel vectors with one shared index, so code that adds
 * or clears words has to touch all five. The target weight and mask setters size their work by the
 * current word count, so the words go in first. Values such as an infinite word weight or a NaN
 * merge threshold are stored as given and refused later by CheckSearchable, which throws.
 */
#include "pelk/sorv2/query/sorv_query.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "foundations/reserve_more.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk {

namespace {

// Both table setters take one entry per word, as far as the tables reach.
size_t TableEntriesOfWords(size_t words) {
  return std::min<size_t>(words, SorvQuery::kFieldTableSize);
}

}  // namespace

SorvQuery::SorvQuery(eQueryType type) : m_queryType(type), m_queryGuid(QueryGuid::NewRandom()) {}

// The reference count starts afresh, since it belongs to the object and not to its content. The
// merge store, operation and threshold are not taken over here, whereas operator= copies them too.
SorvQuery::SorvQuery(const SorvQuery& other)
    : RefCounter(),
      m_queryParams(other.m_queryParams),
      m_storeMergeData(other.m_storeMergeData),
      m_autoQuerySplitting(other.m_autoQuerySplitting),
      m_filteringRecords(other.m_filteringRecords),
      m_queryType(other.m_queryType),
      m_words(other.m_words),
      m_wordGroups(other.m_wordGroups),
      m_fieldIds(other.m_fieldIds),
      m_strTypes(other.m_strTypes),
      m_wordWeights(other.m_wordWeights),
      m_targetWeightSet(other.m_targetWeightSet),
      m_targetMaskSet(other.m_targetMaskSet),
      m_queryGuid(other.m_queryGuid),
      m_fieldGroups(other.m_fieldGroups) {
  if (m_targetWeightSet) m_targetWeights = other.m_targetWeights;
  if (m_targetMaskSet) m_targetMasks = other.m_targetMasks;
}

SorvQuery::~SorvQuery() = default;

// The count is raised before the pointer leaves, so the caller holds one reference and has to give
// it back.
SorvQuery* SorvQuery::Create(eQueryType type) {
  SorvQuery* query = Sorv2::OrOutOfMemory([type] { return new SorvQuery(type); }, "[1006]");
  query->AddRefCount();
  return query;
}

SorvQuery* SorvQuery::Create(SorvQuery& other) {
  SorvQuery* query = Sorv2::OrOutOfMemory([&other] { return new SorvQuery(other); }, "[1007]");
  query->AddRefCount();
  return query;
}

SorvQuery& SorvQuery::operator=(const SorvQuery& other) {
  if (&other == this) return *this;
  // The vectors are copied before any reference changes hands, so a failed
  // copy leaves this query as it was.
  std::vector<std::u16string> words = other.m_words;
  std::vector<uint16_t> word_groups = other.m_wordGroups;
  std::vector<uint16_t> field_ids = other.m_fieldIds;
  std::vector<Sorv2::eStrType> str_types = other.m_strTypes;
  std::vector<float> word_weights = other.m_wordWeights;

  // A Ref takes the new reference before it gives back the old one, so the
  // stores held before may be the same ones.
  m_mergeResult = other.m_mergeResult;
  m_filteringRecords = other.m_filteringRecords;

  m_queryParams = other.m_queryParams;
  m_mergeOp = other.m_mergeOp;
  m_mergeThreshold = other.m_mergeThreshold;
  m_storeMergeData = other.m_storeMergeData;
  m_autoQuerySplitting = other.m_autoQuerySplitting;
  m_queryType = other.m_queryType;
  // Swapping cannot fail, and the old contents go with the locals when the function returns.
  m_words.swap(words);
  m_wordGroups.swap(word_groups);
  m_fieldIds.swap(field_ids);
  m_strTypes.swap(str_types);
  m_wordWeights.swap(word_weights);
  m_targetWeights = other.m_targetWeights;
  m_targetMasks = other.m_targetMasks;
  m_targetWeightSet = other.m_targetWeightSet;
  m_targetMaskSet = other.m_targetMaskSet;
  m_queryGuid = other.m_queryGuid;
  m_fieldGroups = other.m_fieldGroups;
  return *this;
}

void SorvQuery::SetFieldGroup(uint16_t fieldID, uint16_t group) {
  if (fieldID >= m_fieldGroups.size()) {
    // Storing 0 past the end would only add zeros, so the table does not grow for it. Group 4 for
    // field 5 in a table of two entries grows it to six, with fields 2 to 4 at 0.
    if (group == 0) return;
    Sorv2::OrOutOfMemory([&] { m_fieldGroups.resize(fieldID + 1u, 0); });
  }
  m_fieldGroups[fieldID] = group;
}

uint32_t SorvQuery::InsertQueryWord(const std::u16string& word, float weight,
                                    Sorv2::eStrType type, uint16_t fieldID, uint16_t group) {
  // The negated comparison refuses a NaN weight along with zero and negative ones. Infinity gets
  // through and is caught by CheckSearchable.
  if (!(weight > 0.0f) || word.empty()) return 0;
  // Every allocation comes before the first change: the per-word vectors
  // always have one length, whatever runs out.
  std::u16string copy = Sorv2::OrOutOfMemory([&] {
    Sorv2::ReserveMore(m_words, 1);
    Sorv2::ReserveMore(m_wordGroups, 1);
    Sorv2::ReserveMore(m_fieldIds, 1);
    Sorv2::ReserveMore(m_strTypes, 1);
    Sorv2::ReserveMore(m_wordWeights, 1);
    return word;
  });
  m_words.push_back(std::move(copy));
  // The word is already in m_words, so group 0 turns into its position counted from 1: the third
  // word gets group 3.
  m_wordGroups.push_back(group != 0 ? group : static_cast<uint16_t>(m_words.size()));
  m_fieldIds.push_back(fieldID);
  m_strTypes.push_back(type);
  m_wordWeights.push_back(weight);
  return group != 0 ? group : 1;
}

void SorvQuery::CheckSearchable() const {
  auto refuse = [](const char* what) { throw BaseException(eErrInvalidArgument, what); };
  if (m_wordGroups.size() > kMaxSearchedWords) refuse("a query may have at most 1024 words");
  for (const float w : m_wordWeights) {
    if (!std::isfinite(w) || w < 0.0f) refuse("a word weight must be a finite number of 0 or more");
  }
  const Sorv2::QueryParameters& p = m_queryParams;
  // NaN makes any ordering comparison false, so no score could be judged against it. Infinite
  // thresholds pass.
  if (std::isnan(p.GetMinThreshold())) refuse("the record threshold must be a number");
  if (std::isnan(p.GetMinACEThreshold())) refuse("the approximate-index threshold must be a number");
  if (p.GetSearchType() < Sorv2::eSearchExact || p.GetSearchType() > Sorv2::eSearchApproximateVerified)
    refuse("the search type must be 0, 1 or 2");
  if (std::isnan(m_mergeThreshold)) refuse("the merge threshold must be a number");
}

void SorvQuery::CleanQueryWords() {
  m_words.clear();
  m_wordGroups.clear();
  m_fieldIds.clear();
  m_strTypes.clear();
  m_wordWeights.clear();
}

// True means that i is past the last word, and the outputs then keep their former values.
bool SorvQuery::GetQueryItem(uint32_t i, std::u16string& word, float& weight,
                             Sorv2::eStrType& type, uint16_t& fieldID) const {
  if (i >= m_wordGroups.size()) return true;
  if (i < m_words.size()) word = m_words[i];
  if (i < m_wordWeights.size()) weight = m_wordWeights[i];
  if (i < m_strTypes.size()) type = m_strTypes[i];
  if (i < m_fieldIds.size()) fieldID = m_fieldIds[i];
  return false;
}

uint16_t SorvQuery::GetWordGroup(uint32_t i) const {
  return i < m_wordGroups.size() ? m_wordGroups[i] : kNoQryCnt;
}

uint16_t SorvQuery::GetQryCnt(uint32_t i) const { return GetWordGroup(i); }

uint16_t SorvQuery::GetQueryFieldID(uint32_t i) const {
  if (i >= m_wordGroups.size() || i >= m_fieldIds.size()) return 0;
  return m_fieldIds[i];
}

// Counts UTF-16 code units, so a character stored as a surrogate pair adds two.
uint16_t SorvQuery::GetWordLen(uint16_t i) const {
  if (i >= static_cast<uint16_t>(m_words.size())) return 0;
  return static_cast<uint16_t>(m_words[i].size());
}

float SorvQuery::GetQueryNorm() const {
  float norm = 0.0f;
  for (float w : m_wordWeights) norm += w;
  return norm;
}

// Entry 0 of the table is kept for the total, so weights[0] is not read. With three words, weights
// 1 and 2 are taken, and 0.5 and 0.25 there leave 0.75 in entry 0. The caller's array must reach
// index n - 1.
bool SorvQuery::SetTargetFieldWeights(const float* weights) {
  m_targetWeights.fill(0.0f);
  const size_t n = TableEntriesOfWords(m_words.size());
  float sum = 0.0f;
  for (size_t i = 1; i < n; ++i) {
    m_targetWeights[i] = weights[i];
    sum += weights[i];
  }
  // Weights that cancel out, such as 0.5 and -0.5, end up here just as zeros do.
  if (std::fabs(static_cast<double>(sum)) < 1e-7) {
    // No usable weights: every field counts alike.
    for (size_t i = 1; i < n; ++i) m_targetWeights[i] = 1.0f;
    m_targetWeights[0] = static_cast<float>(n);
    m_targetWeightSet = false;
    return false;
  }
  m_targetWeights[0] = sum;
  m_targetWeightSet = true;
  // Set on this path only, so unusable weights leave the evaluation mode as it was.
  m_queryParams.SetTargetWeight(static_cast<Sorv2::eWeightEval>(3));
  return true;
}

// Entry 0 is the total and not a field weight, so out[0] stays unwritten. The rest is copied
// whatever the word count, so out needs room for the full table.
bool SorvQuery::GetTargetFieldWeights(float* out) const {
  std::copy(m_targetWeights.begin() + 1, m_targetWeights.end(), out + 1);
  return m_targetWeightSet;
}

float SorvQuery::GetTargetWeight(uint32_t fieldID) const {
  return fieldID < kFieldTableSize ? m_targetWeights[fieldID] : 0.0f;
}

// Unlike the weights, entry 0 is read and stored here. A mask of 250 is kept as 100, and input of
// zeros alone leaves the flag false.
bool SorvQuery::SetTargetFieldMasks(const int16_t* masks) {
  m_targetMasks.fill(0);
  m_targetMaskSet = false;
  const size_t n = TableEntriesOfWords(m_words.size());
  for (size_t i = 0; i < n; ++i) {
    if (masks[i] != 0) m_targetMaskSet = true;
    m_targetMasks[i] = std::clamp<int16_t>(masks[i], -100, 100);
  }
  return m_targetMaskSet;
}

bool SorvQuery::GetTargetFieldMasks(int16_t* out) const {
  std::copy(m_targetMasks.begin() + 1, m_targetMasks.end(), out + 1);
  return m_targetMaskSet;
}

int16_t SorvQuery::GetTargetFieldMask(uint16_t fieldID) const {
  return fieldID < kFieldTableSize ? m_targetMasks[fieldID] : 0;
}

// Masks are held in hundredths, so -50 gives -0.5.
float SorvQuery::GetTargetMask(uint32_t fieldID) const {
  if (fieldID >= kFieldTableSize) return 0.0f;
  return static_cast<float>(m_targetMasks[fieldID] / 100.0);
}

// A null store is refused before anything changes, so the earlier merge settings survive the
// exception.
void SorvQuery::SetupMergeParams(Sorv2::ResultsStore* pMergeResult, Sorv2::eMergeOp op,
                                 float threshold) {
  if (pMergeResult == nullptr) {
    throw BaseException(eErrInvalidArgument, "pMergeResult must not be NULL");
  }
  // Shared before the old reference goes, so that handing in the store
  // already held cannot destroy it.
  m_mergeResult = Ref<Sorv2::ResultsStore>::Share(pMergeResult);
  m_mergeOp = op;
  m_mergeThreshold = threshold;
}

void SorvQuery::SetPelkFilteringRecords(Sorv2::PelkFilteringRecords* f) {
  m_filteringRecords = Ref<Sorv2::PelkFilteringRecords>::Share(f);
}

}  // namespace Pelk
