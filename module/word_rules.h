// How a query word is matched: the rules that a module's candidate
// retrieval and the database vocabulary (module/vocabulary.h) both apply,
// so that a word matched once for every module of a database gets exactly
// the matches each module would find on its own.
#ifndef PELK_SORV2_MODULE_WORD_RULES_H_
#define PELK_SORV2_MODULE_WORD_RULES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/string_type_rules.h"
#include "module/word_match_cache.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/query/fixed_point_score.h"

namespace Pelk::Sorv2 {

// Longer query words are not searched.
inline constexpr size_t kMaxSearchedWordLen = 255;

// How a query word of a given string type is searched.
struct WordTreatment {
  bool searched = true;
  bool exactOnly = false;
  bool numeric = false;
  bool typos = true;  // may go to the short-word matcher
};

inline WordTreatment TreatmentOf(eStrType type, size_t len) {
  const StringTypeRule& rule = RuleOf(type);
  WordTreatment t;
  t.searched = rule.kept;
  t.numeric = rule.numeric && len <= kMaxNumericWordLen;
  t.exactOnly = rule.kept && (!rule.indexed || t.numeric);
  t.typos = rule.typos;
  return t;
}

inline eStrType TypeForSearch(eStrType given, const std::u16string& word) {
  return given == eStrNotGiven ? GetStrType(word, 4) : given;
}

// A verified similarity as its candidates carry it: kept on the fixed-point
// scale in single precision, then handed on through a float.
inline uint16_t CandidateScore(double similarity) {
  return RestoredFixedPoint(ScoreToFixedPoint(static_cast<float>(similarity)));
}

// The highest similarity that two strings of these lengths can reach: their
// edit distance is at least the difference of the lengths, and the
// similarity grows with the share of matched characters.
inline double SimilarityBound(uint32_t la, uint32_t lb) {
  const uint32_t m = std::max(la, lb);
  if (m == 0) return 1.0;
  const double s = static_cast<double>(std::min(la, lb)) / m;
  return (-0.625 * s) * s + 1.625 * s;
}

// The least similarity (in percent) that verification accepts for a word of
// this type.
inline uint8_t VerificationThreshold(const QueryParameters& params, eStrType type) {
  const bool numeric = type == eStrDigits || type == eStrNumber || type == eStrType6;
  return numeric ? params.GetMinStrOvrlpNumericalThreshold() : params.GetMinStrOvrlpThreshold();
}

// The settings that every answer of the approximate index depends on.
inline WordMatchSettings IndexSettings(const QueryParameters& params, eStrType type) {
  WordMatchSettings settings;
  settings.stringType = static_cast<uint8_t>(type);
  settings.searchType = static_cast<uint8_t>(params.GetSearchType());
  settings.aceThresholdBits = std::bit_cast<uint32_t>(params.GetMinACEThreshold());
  settings.maxAceResults = params.GetMaxACEResults();
  return settings;
}

// Whether the short-word matcher keeps a stored string: numbers have their
// own variants, and no query word reaches a longer string.
bool TakenByShortWords(std::u16string_view stored);

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_MODULE_WORD_RULES_H_
