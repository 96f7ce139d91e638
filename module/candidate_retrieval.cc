// The first stage of a module search: for every query word, the stored
// strings that match it exactly, as a numeric variant, or approximately
// (with or without Levenshtein confirmation), and their occurrences as
// candidates.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "module/approximate_matches.h"
#include "module/module_search.h"
#include "module/occurrence_list.h"
#include "module/record_restriction.h"
#include "module/search_state.h"
#include "module/search_strings.h"
#include "module/search_timing.h"
#include "module/string_type_rules.h"
#include "module/word_lookup.h"
#include "module/word_match_cache.h"
#include "module/word_matches.h"
#include "module/word_verifier.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/str_type.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/matching/short_word_matcher.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/result_records.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/data_store.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/string_hash.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// The per-word loop searches at most this many query words.
constexpr uint64_t kMaxSearchedWords = 1024;
// Longer query words are not searched.
constexpr size_t kMaxSearchedWordLen = 255;

// How a query word of a given string type is searched.
struct WordTreatment {
  bool searched = true;
  bool exactOnly = false;
  bool numeric = false;
  bool typos = true;  // may go to the short-word matcher
};

WordTreatment TreatmentOf(eStrType type, size_t len) {
  const StringTypeRule& rule = RuleOf(type);
  WordTreatment t;
  t.searched = rule.kept;
  t.numeric = rule.numeric && len <= kMaxNumericWordLen;
  t.exactOnly = rule.kept && (!rule.indexed || t.numeric);
  t.typos = rule.typos;
  return t;
}

// A verified similarity as its candidates carry it: kept on the fixed-point
// scale in single precision, then handed on through a float.
uint16_t CandidateScore(double similarity) {
  return RestoredFixedPoint(ScoreToFixedPoint(static_cast<float>(similarity)));
}

// The highest similarity that two strings of these lengths can reach: their
// edit distance is at least the difference of the lengths, and the
// similarity grows with the share of matched characters.
double SimilarityBound(uint32_t la, uint32_t lb) {
  const uint32_t m = std::max(la, lb);
  if (m == 0) return 1.0;
  const double s = static_cast<double>(std::min(la, lb)) / m;
  return (-0.625 * s) * s + 1.625 * s;
}

eStrType TypeForSearch(eStrType given, const std::u16string& word) {
  return given == eStrNotGiven ? GetStrType(word, 4) : given;
}

// The least similarity (in percent) that verification accepts for a word of
// this type.
uint8_t VerificationThreshold(const QueryParameters& params, eStrType type) {
  const bool numeric = type == eStrDigits || type == eStrNumber || type == eStrType6;
  return numeric ? params.GetMinStrOvrlpNumericalThreshold() : params.GetMinStrOvrlpThreshold();
}

// The settings that every answer of the approximate index depends on.
WordMatchSettings IndexSettings(const QueryParameters& params, eStrType type) {
  WordMatchSettings settings;
  settings.stringType = static_cast<uint8_t>(type);
  settings.searchType = static_cast<uint8_t>(params.GetSearchType());
  settings.aceThresholdBits = std::bit_cast<uint32_t>(params.GetMinACEThreshold());
  settings.maxAceResults = params.GetMaxACEResults();
  return settings;
}

// A fetched stored string: in place for a module in memory, a copy for a
// disk-based one.
class StoredString {
 public:
  StoredString(const TextStore& store, uint32_t textID, std::istream* in) {
    unsigned char len = 0;
    if (in) {
      m_copy.reset(store.GetTextItemCopy(in, textID, &len));
      m_text = m_copy.get();
    } else {
      m_text = store.GetTextItemPtr(textID, &len);
    }
    m_len = len;
  }
  const char16_t* text() const { return m_text ? m_text : u""; }
  uint8_t length() const { return m_text ? m_len : 0; }

 private:
  struct Free {
    void operator()(char16_t* p) const { std::free(p); }
  };
  std::unique_ptr<char16_t, Free> m_copy;
  const char16_t* m_text = nullptr;
  uint8_t m_len = 0;
};

}  // namespace

void ModuleSearch::CreateResultFromFSKey(uint32_t textID, uint16_t score, uint8_t strLen,
                                         SorvQuery* query, uint64_t qryCnt,
                                         const RecordRestriction* restriction,
                                         std::vector<FullResItem>& out) const {
  std::istream* in = m_in;
  const OccurrenceList occurrences(*m_module.fieldStore, textID, in);
  const RWIndex_t* list = occurrences.data();
  const uint32_t count = occurrences.size();

  const PelkFilteringRecords* filter = query->GetPelkFilteringRecords();
  ResultsStore* mergeResult = query->GetMergeResult();
  const int32_t mergeOp = query->GetMergeOp();
  const bool merging = mergeOp != eMergeOpNone && mergeResult && !mergeResult->empty();
  const float mergeThreshold = query->GetMergeThreshold();
  const uint16_t qry = static_cast<uint16_t>(qryCnt);

  if (out.capacity() - out.size() < count) {
    out.reserve(std::max(2 * out.capacity(), out.size() + count));
  }
  // Every occurrence gets the same score and string facts.
  FullResItem item(0, 0.0f, qry, strLen, count);
  item.SetScoreInt(score);
  if (restriction) {
    restriction->ForEachAllowed(std::span<const uint32_t>(list, count), [&](size_t k) {
      item.SetRWIndex(list[k]);
      out.push_back(item);
    });
    return;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const RWIndex_t rw = list[k];
    if (filter || merging) {
      const uint64_t recID = in ? m_module.dataStore->GetRecordIDFromRWIndex(in, rw)
                                : m_module.dataStore->GetRecordIDFromRWIndex(rw);
      if (filter && !filter->Find(recID)) continue;
      if (merging) {
        if (!MergeTakes(mergeOp, mergeResult->FindScore(recID), mergeThreshold)) continue;
      }
    }
    item.SetRWIndex(rw);
    out.push_back(item);
  }
}

ModuleSearch::ModuleSearch(const ModuleView& module) : m_module(module), m_in(nullptr) {
  if (module.file) m_in = &m_stream.emplace(*module.file);
}

std::optional<uint32_t> ModuleSearch::FindWord(uint32_t& key, const char16_t* word) const {
  return FindStoredWord(*m_module.hashVTable, *m_module.textStore, m_in, key, word);
}

void ModuleSearch::QueryFrequencies(SorvQuery* query, std::vector<uint32_t>& freq,
                                    ApproximateMatches* found) {
  const ACE* ace = m_module.ace;
  const uint64_t n = query->GetQuerySize();
  // Matches of an index that is not fixated yet may differ from those the
  // search gets once it has fixated it.
  if (!ace || !ace->IsFixated()) found = nullptr;
  freq.assign(n, 0);
  const QueryParameters& params = query->GetQueryParams();
  const int32_t searchType = params.GetSearchType();
  WordMatchCache* cache = m_module.state->WordMatches(m_module);
  std::u16string word;
  std::vector<ResItem> approximate;
  for (uint64_t i = 0; i < n; ++i) {
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t fieldID = 0;
    query->GetQueryItem(static_cast<uint32_t>(i), word, weight, type, fieldID);
    type = TypeForSearch(type, word);
    if (type == eStrRepeated || type == eStrEmptyOrLong) continue;
    const WordMatchSettings settings = IndexSettings(params, type);
    if (cache) {
      if (const std::optional<uint32_t> kept = cache->FindFrequency(word, settings)) {
        freq[i] = *kept;
        continue;
      }
    }
    const bool exactOnly = TreatmentOf(type, word.size()).exactOnly;

    bool exactFound = false;
    uint32_t exactID = 0;
    if (m_module.hashVTable) {
      uint32_t key =
          Maestro::s_StringHashFt.GetStringHash(word.data(), static_cast<uint32_t>(word.size()));
      if (const std::optional<uint32_t> id = FindWord(key, word.c_str())) {
        exactFound = true;
        exactID = *id;
        freq[i] = m_module.fieldStore->GetListSize(exactID);
      }
    }
    if (!exactOnly && ace && searchType >= eSearchApproximate && type != eStrDigits) {
      std::vector<ResItem>& matches = found ? found->Keep(i) : approximate;
      ace->Search(static_cast<uint8_t>(word.size()), word.c_str(), matches, params);
      for (const ResItem& r : matches) {
        if (exactFound && r.GetRecoffs() == exactID) continue;
        freq[i] += m_module.fieldStore->GetListSize(r.GetRecoffs());
      }
    }
    if (cache) cache->InsertFrequency(word, settings, freq[i]);
  }
}

void ModuleSearch::CreateCandidates(SorvQuery* query, std::span<const WordMatch> matches,
                                    std::vector<FullResItem>& out) const {
  // Filtering records and merge results are turned into record indexes
  // once, where the module's record IDs are indexed.
  std::optional<RecordRestriction> restricted;
  ResultsStore* merged = query->GetMergeResult();
  if (query->GetPelkFilteringRecords() ||
      (query->GetMergeOp() != eMergeOpNone && merged && !merged->empty())) {
    if (const RecordIdIndex* ids = m_module.state->RecordIds(m_module)) {
      restricted.emplace(query, *ids);
    }
  }
  const RecordRestriction* restriction = restricted ? &*restricted : nullptr;
  // The occurrence lists of the matches lie anywhere in the field store:
  // fetched a few strings ahead.
  constexpr size_t kHeadersAhead = 4, kElementsAhead = 2;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (k + kHeadersAhead < matches.size()) {
      m_module.fieldStore->PrefetchFixedListHeader(matches[k + kHeadersAhead].textID);
    }
    if (k + kElementsAhead < matches.size()) {
      m_module.fieldStore->PrefetchFixedListElements(matches[k + kElementsAhead].textID);
    }
    const WordMatch& m = matches[k];
    CreateResultFromFSKey(m.textID, m.score, m.length, query, m.word, restriction, out);
  }
}

void ModuleSearch::RetrieveCandidates(SorvQuery* query, const std::vector<bool>& wordMask,
                                      const ApproximateMatches* known,
                                      std::vector<WordMatch>& out, RetrievalTimes& times) {
  const uint64_t n = std::min<uint64_t>(query->GetQuerySize(), kMaxSearchedWords);
  QueryParameters& params = query->GetQueryParams();
  const int32_t searchType = params.GetSearchType();
  const ACE* ace = m_module.ace;
  auto found = [&out](uint32_t textID, uint16_t score, uint8_t length, uint64_t word) {
    out.push_back({textID, score, static_cast<uint16_t>(word), length});
  };

  std::u16string word;
  std::vector<FullResItem> variants;
  std::vector<ResItem> approximate;
  const std::shared_ptr<const ShortWordMatcher> shortWords =
      params.GetShortWordMatching() && searchType >= eSearchApproximate ? m_module.state->ShortWords(m_module)
                                                        : nullptr;
  WordMatchCache* cache = m_module.state->WordMatches(m_module);
  std::vector<ShortWordMatcher::Match> typos;  // by text ID
  auto foundAsTypo = [&typos](uint32_t id) {
    return std::binary_search(typos.begin(), typos.end(), ShortWordMatcher::Match{id, 0, 0},
                              [](const auto& a, const auto& b) { return a.id < b.id; });
  };

  for (uint64_t i = 0; i < n; ++i) {
    if (!wordMask.empty() && (i >= wordMask.size() || !wordMask[i])) continue;
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t fieldID = 0;
    query->GetQueryItem(static_cast<uint32_t>(i), word, weight, type, fieldID);
    if (word.size() >= kMaxSearchedWordLen) continue;
    const uint8_t len = static_cast<uint8_t>(word.size());
    type = TypeForSearch(type, word);
    const WordTreatment treatment = TreatmentOf(type, word.size());
    if (!treatment.searched) continue;

    // A module that no longer changes answers a word it has matched before
    // from its cache, and keeps what it finds for a word it has not.
    WordMatchSettings settings = IndexSettings(params, type);
    settings.shortWords = shortWords != nullptr;
    settings.stringThreshold = VerificationThreshold(params, type);
    if (cache && cache->Find(word, settings, static_cast<uint16_t>(i), out)) continue;
    const size_t firstMatch = out.size();

    SearchClock::time_point start = SearchClock::now();
    bool exactFound = false;
    uint32_t exactID = 0;
    if (m_module.hashVTable) {
      uint32_t key = Maestro::s_StringHashFt.GetStringHash(word.data(), len);
      if (const std::optional<uint32_t> id = FindWord(key, word.c_str())) {
        exactFound = true;
        exactID = *id;
        found(exactID, kFixedPointOne, len, i);
      }
    }
    SearchClock::time_point now = SearchClock::now();
    times.exact += now - start;
    start = now;

    // A word stored as typed is taken as typed: its neighbours one or two
    // edits away are other names (jon, joan for john) that bring in
    // records without finding the one meant.
    typos.clear();
    if (shortWords && treatment.typos && !exactFound) {
      shortWords->Search(std::u16string_view(word.data(), len), typos);
      // The edits allowed are the matcher's own bound; the string threshold
      // is the approximate index's (two edits in four letters fall below it).
      for (const ShortWordMatcher::Match& m : typos) {
        found(m.id, CandidateScore(ShortWordMatcher::Similarity(m.edits, len, m.length)), m.length, i);
      }
    }
    if (treatment.numeric && m_module.hashVTable && searchType >= eSearchApproximate) {
      ExpandNumQuery(len, word.c_str(), static_cast<uint16_t>(i), true, true, true, true, variants);
      for (const FullResItem& v : variants) {
        found(v.GetRWIndex(), RestoredFixedPoint(v.GetScoreInt()), v.GetStringLen(), i);
      }
    }
    const std::vector<ResItem>* matches = &approximate;
    approximate.clear();
    if (!treatment.exactOnly && ace && searchType >= eSearchApproximate) {
      if (const std::vector<ResItem>* kept = known ? known->Of(i) : nullptr) {
        matches = kept;
      } else {
        ace->Search(len, word.c_str(), approximate, params);
      }
    }
    const std::vector<ResItem>& approximateMatches = *matches;
    if (!approximateMatches.empty() && searchType == eSearchApproximate) {
      for (const ResItem& r : approximateMatches) {
        if ((exactFound && r.GetRecoffs() == exactID) || foundAsTypo(r.GetRecoffs())) continue;
        found(r.GetRecoffs(), ScoreToFixedPoint(r.GetScore() / 100.0f), len, i);
      }
    }
    now = SearchClock::now();
    times.approximate += now - start;
    start = now;

    if (!approximateMatches.empty() && searchType == eSearchApproximateVerified) {
      const double threshold = VerificationThreshold(params, type) / 100.0;
      const SearchStrings* strings = m_module.state->VerificationStrings(m_module);
      const WordVerifier verifier(std::u16string_view(word.data(), len), threshold);
      bool havePrevious = false;
      uint32_t previous = 0;
      constexpr size_t kStartsAhead = 16, kCharsAhead = 8;
      for (size_t k = 0; k < approximateMatches.size(); ++k) {
        if (strings) {
          if (k + kStartsAhead < approximateMatches.size()) {
            strings->PrefetchStart(approximateMatches[k + kStartsAhead].GetRecoffs());
          }
          if (k + kCharsAhead < approximateMatches.size()) {
            strings->PrefetchChars(approximateMatches[k + kCharsAhead].GetRecoffs());
          }
        }
        const uint32_t id = approximateMatches[k].GetRecoffs();
        if ((exactFound && id == exactID) || foundAsTypo(id)) continue;
        if (havePrevious && id == previous) continue;
        havePrevious = true;
        previous = id;
        double sim;
        uint8_t storedLen;
        if (strings) {
          const std::u16string_view stored = strings->Get(id);
          storedLen = static_cast<uint8_t>(stored.size());
          if (SimilarityBound(storedLen, len) < threshold) continue;
          sim = verifier.SimilarityIfAtLeastThreshold(std::u16string_view(stored.data(), storedLen));
        } else {
          const StoredString stored(*m_module.textStore, id, m_in);
          storedLen = stored.length();
          if (SimilarityBound(storedLen, len) < threshold) continue;
          sim = verifier.SimilarityIfAtLeastThreshold(std::u16string_view(stored.text(), storedLen));
        }
        if (sim >= threshold) {
          found(id, CandidateScore(sim), storedLen, i);
        }
      }
      times.verification += SearchClock::now() - start;
    }
    if (cache) cache->Insert(word, settings, std::span<const WordMatch>(out).subspan(firstMatch));
  }
}

}  // namespace Sorv2
}  // namespace Pelk
