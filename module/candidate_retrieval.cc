// The first stage of a module search: for every query word, the stored
// strings that match it exactly, as a numeric variant, or approximately
// (with or without Levenshtein confirmation), and their occurrences as
// candidates.
#include <algorithm>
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
#include "module/vocabulary.h"
#include "module/vocabulary_matches.h"
#include "module/string_type_rules.h"
#include "module/word_lookup.h"
#include "module/word_match_cache.h"
#include "module/word_matches.h"
#include "module/word_rules.h"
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

ModuleSearch::ModuleSearch(const ModuleView& module, const VocabularyMatches* vocabulary,
                           size_t moduleIndex)
    : m_module(module), m_in(nullptr), m_vocabulary(vocabulary), m_moduleIndex(moduleIndex) {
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
  std::vector<RestrictedMatch> restricted;
  // Words in any order: with the vocabulary, each module starts at a word
  // of its own (see RetrieveCandidates).
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t i = m_vocabulary ? (m_vocabulary->FirstWord(m_moduleIndex) + k) % n : k;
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
    const bool approximateSearch =
        !exactOnly && ace && searchType >= eSearchApproximate && type != eStrDigits;
    if (approximateSearch && m_vocabulary) {
      const VocabularyWordMatches& shared = m_vocabulary->Of(i);
      m_vocabulary->vocabulary().RestrictApproximate(m_moduleIndex, shared,
                                                     params.GetMaxACEResults(), false, restricted);
      for (const RestrictedMatch& r : restricted) {
        if (exactFound && r.textID == exactID) continue;
        freq[i] += m_module.fieldStore->GetListSize(r.textID);
      }
    } else if (approximateSearch) {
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
  for (size_t k = 0; k < matches.size(); ++k) {
    PrefetchOccurrences(*m_module.fieldStore, matches, k);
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

  // With the database's vocabulary the module needs no matcher of its own.
  const bool matchShortWords = params.GetShortWordMatching() && searchType >= eSearchApproximate;
  const std::shared_ptr<const ShortWordMatcher> shortWords =
      matchShortWords && !m_vocabulary ? m_module.state->ShortWords(m_module) : nullptr;
  const bool typoMatching = m_vocabulary ? matchShortWords : shortWords != nullptr;
  WordMatchCache* cache = m_module.state->WordMatches(m_module);

  // What a query word is searched as; false for a word not searched.
  struct SearchedWord {
    uint8_t len = 0;
    eStrType type = eStrNotGiven;
    WordTreatment treatment;
    WordMatchSettings settings;
  };
  std::u16string word;
  auto classify = [&](uint64_t i, SearchedWord& w) {
    if (!wordMask.empty() && (i >= wordMask.size() || !wordMask[i])) return false;
    float weight = 0;
    eStrType type = eStrNotGiven;
    uint16_t fieldID = 0;
    query->GetQueryItem(static_cast<uint32_t>(i), word, weight, type, fieldID);
    if (word.size() >= kMaxSearchedWordLen) return false;
    w.len = static_cast<uint8_t>(word.size());
    w.type = TypeForSearch(type, word);
    w.treatment = TreatmentOf(w.type, word.size());
    if (!w.treatment.searched) return false;
    w.settings = IndexSettings(params, w.type);
    w.settings.shortWords = typoMatching;
    w.settings.stringThreshold = VerificationThreshold(params, w.type);
    return true;
  };

  // A module that no longer changes answers a word it has matched before
  // from its cache, and keeps what it finds for a word it has not. With the
  // vocabulary, the module first looks up every word in its cache, all at
  // once, and begins in the vocabulary those it has not kept, starting at a
  // word of its own, so that the modules of a search begin different words
  // at once; it then helps scan the words begun, and the loop below takes
  // the kept matches in word order.
  struct KeptWord {
    bool found = false;
    uint32_t begin = 0, end = 0;  // in keptMatches
  };
  std::vector<KeptWord> kept;
  std::vector<WordMatch> keptMatches;
  if (m_vocabulary) {
    kept.resize(n);
    // The words searched, in the order begun, their texts one after the
    // other in `texts`.
    std::vector<WordMatchCache::Lookup> lookups;
    std::vector<uint32_t> starts;
    std::u16string texts;
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t i = (m_vocabulary->FirstWord(m_moduleIndex) + k) % n;
      SearchedWord w;
      if (!classify(i, w)) continue;
      lookups.push_back({.word = {}, .settings = w.settings, .wordIndex = static_cast<uint16_t>(i)});
      starts.push_back(static_cast<uint32_t>(texts.size()));
      texts += word;
    }
    starts.push_back(static_cast<uint32_t>(texts.size()));
    for (size_t k = 0; k < lookups.size(); ++k) {
      lookups[k].word = std::u16string_view(texts).substr(starts[k], starts[k + 1] - starts[k]);
    }
    if (cache) cache->FindAll(lookups, keptMatches);
    for (const WordMatchCache::Lookup& l : lookups) {
      kept[l.wordIndex] = {l.found, l.begin, l.end};
      if (!l.found) m_vocabulary->TryMatch(l.wordIndex);
    }
    m_vocabulary->HelpScanning();
  }

  std::vector<FullResItem> variants;
  std::vector<ResItem> approximate;
  // A word's share of the vocabulary's matches, written and read right after
  // the word is ready, on the critical path of a database search: kept by
  // the thread, so that its lines are at hand (nothing in this loop runs
  // another search on the thread).
  thread_local std::vector<RestrictedMatch> restrictedBuffer;
  std::vector<RestrictedMatch>& restricted = restrictedBuffer;
  std::vector<ShortWordMatcher::Match> typos;  // by text ID
  auto foundAsTypo = [&typos](uint32_t id) {
    return std::binary_search(typos.begin(), typos.end(), ShortWordMatcher::Match{id, 0, 0},
                              [](const auto& a, const auto& b) { return a.id < b.id; });
  };

  for (uint64_t i = 0; i < n; ++i) {
    SearchedWord w;
    if (!classify(i, w)) continue;
    const uint8_t len = w.len;
    const WordTreatment& treatment = w.treatment;
    if (m_vocabulary && kept[i].found) {
      out.insert(out.end(), keptMatches.begin() + kept[i].begin,
                 keptMatches.begin() + kept[i].end);
      continue;
    }
    if (!m_vocabulary && cache && cache->Find(word, w.settings, static_cast<uint16_t>(i), out)) {
      continue;
    }
    const VocabularyWordMatches* shared = m_vocabulary ? &m_vocabulary->Of(i) : nullptr;
    const size_t firstMatch = out.size();

    SearchClock::time_point start = SearchClock::now();
    // The vocabulary looked the word and its numeric variants up once for
    // every module.
    const Vocabulary* lookups = shared && shared->lookedUp ? &m_vocabulary->vocabulary() : nullptr;
    bool exactFound = false;
    uint32_t exactID = 0;
    if (m_module.hashVTable) {
      std::optional<uint32_t> id;
      if (lookups) {
        if (const uint32_t t = lookups->TextID(m_moduleIndex, shared->exact); t != Vocabulary::kAbsent) {
          id = t;
        }
      } else {
        uint32_t key = Maestro::s_StringHashFt.GetStringHash(word.data(), len);
        id = FindWord(key, word.c_str());
      }
      if (id) {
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
    if (typoMatching && treatment.typos && !exactFound) {
      if (shared) {
        m_vocabulary->vocabulary().RestrictTypos(m_moduleIndex, *shared, typos);
      } else {
        shortWords->Search(std::u16string_view(word.data(), len), typos);
      }
      // The edits allowed are the matcher's own bound; the string threshold
      // is the approximate index's (two edits in four letters fall below it).
      for (const ShortWordMatcher::Match& m : typos) {
        found(m.id, CandidateScore(ShortWordMatcher::Similarity(m.edits, len, m.length)), m.length, i);
      }
    }
    if (treatment.numeric && m_module.hashVTable && searchType >= eSearchApproximate) {
      if (lookups) {
        variants.clear();
        for (const VocabularyWordMatches::Variant& v : shared->numeric) {
          const uint32_t t = lookups->TextID(m_moduleIndex, v.id);
          if (t != Vocabulary::kAbsent) variants.emplace_back(t, v.score, static_cast<uint16_t>(i), v.length, 0);
        }
      } else {
        ExpandNumQuery(len, word.c_str(), static_cast<uint16_t>(i), true, true, true, true, variants);
      }
      for (const FullResItem& v : variants) {
        found(v.GetRWIndex(), RestoredFixedPoint(v.GetScoreInt()), v.GetStringLen(), i);
      }
    }
    auto excluded = [&](uint32_t id) { return (exactFound && id == exactID) || foundAsTypo(id); };
    const bool approximateSearch =
        !treatment.exactOnly && ace && searchType >= eSearchApproximate;

    // The approximate index's answer: the vocabulary's, restricted to this
    // module, or the module's own.
    const std::vector<ResItem>* matches = &approximate;
    approximate.clear();
    restricted.clear();
    if (approximateSearch && shared) {
      m_vocabulary->vocabulary().RestrictApproximate(
          m_moduleIndex, *shared, params.GetMaxACEResults(),
          searchType == eSearchApproximateVerified, restricted);
    } else if (approximateSearch) {
      if (const std::vector<ResItem>* keptList = known ? known->Of(i) : nullptr) {
        matches = keptList;
      } else {
        ace->Search(len, word.c_str(), approximate, params);
      }
    }
    const std::vector<ResItem>& approximateMatches = *matches;
    if (searchType == eSearchApproximate) {
      for (const RestrictedMatch& r : restricted) {
        if (excluded(r.textID)) continue;
        const float percent = static_cast<float>(r.match->score);
        found(r.textID, ScoreToFixedPoint(percent / 100.0f), len, i);
      }
      for (const ResItem& r : approximateMatches) {
        if (excluded(r.GetRecoffs())) continue;
        found(r.GetRecoffs(), ScoreToFixedPoint(r.GetScore() / 100.0f), len, i);
      }
    }
    now = SearchClock::now();
    times.approximate += now - start;
    start = now;

    if (!restricted.empty() && searchType == eSearchApproximateVerified) {
      // The vocabulary verified the strings of every module's share; only
      // those it accepted are left.
      bool havePrevious = false;
      uint32_t previous = 0;
      for (const RestrictedMatch& r : restricted) {
        if (excluded(r.textID)) continue;
        if (havePrevious && r.textID == previous) continue;
        havePrevious = true;
        previous = r.textID;
        const VocabularyWordMatches::Approximate& a = *r.match;
        if (a.passes) found(r.textID, a.verified, a.length, i);
      }
      times.verification += SearchClock::now() - start;
    }
    if (!approximateMatches.empty() && searchType == eSearchApproximateVerified) {
      const double threshold = VerificationThreshold(params, w.type) / 100.0;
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
        if (excluded(id)) continue;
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
    if (cache) cache->Insert(word, w.settings, std::span<const WordMatch>(out).subspan(firstMatch));
  }
}

}  // namespace Sorv2
}  // namespace Pelk
