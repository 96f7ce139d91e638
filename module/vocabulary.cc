#include "module/vocabulary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <unordered_map>

#include "foundations/work_pool.h"
#include "module/module_view.h"
#include "module/numeric_variants.h"
#include "module/word_rules.h"
#include "module/word_verifier.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {

namespace {

std::atomic<bool> g_enabled{true};

// A stored string and its hash, computed once.
struct StringKey {
  std::u16string_view text;
  size_t hash = 0;
  bool operator==(const StringKey& other) const { return text == other.text; }
  struct Hash {
    size_t operator()(const StringKey& k) const { return k.hash; }
  };
};

size_t HashOf(std::u16string_view s) { return std::hash<std::u16string_view>()(s); }

// The length under which a module files a string in its index.
uint32_t IndexLength(std::u16string_view s) {
  return static_cast<uint32_t>(std::min<size_t>(s.size(), 255));
}

// Module m's bit in Vocabulary::m_indexedBy.
uint32_t ModuleBit(size_t m) { return uint32_t{1} << (m % 32); }

// Sorts `run` by text ID: a short run by comparisons, a longer one byte by
// byte of the IDs, lowest byte first.
void SortByTextID(std::span<RestrictedMatch> run) {
  const auto byTextID = [](const RestrictedMatch& a, const RestrictedMatch& b) {
    return a.textID < b.textID;
  };
  constexpr size_t kShortRun = 48;
  if (run.size() < kShortRun) {
    std::sort(run.begin(), run.end(), byTextID);
    return;
  }
  // A run of the first module, whose strings entered the vocabulary in
  // text-ID order, is in order already.
  if (std::is_sorted(run.begin(), run.end(), byTextID)) return;
  uint64_t maxID = 0;
  for (const RestrictedMatch& m : run) maxID = std::max<uint64_t>(maxID, m.textID);
  thread_local std::vector<RestrictedMatch> buffer;
  buffer.resize(run.size());
  std::span<RestrictedMatch> from = run, to(buffer);
  for (uint32_t shift = 0; shift < 32 && (shift == 0 || (maxID >> shift) != 0); shift += 8) {
    std::array<uint32_t, 257> next{};
    for (const RestrictedMatch& m : from) ++next[((m.textID >> shift) & 0xFF) + 1];
    for (size_t d = 1; d < next.size(); ++d) next[d] += next[d - 1];
    for (const RestrictedMatch& m : from) to[next[(m.textID >> shift) & 0xFF]++] = m;
    std::swap(from, to);
  }
  if (from.data() != run.data()) std::copy(from.begin(), from.end(), run.begin());
}

}  // namespace

size_t VocabularyWordMatches::ApproximateCount() const {
  size_t count = 0;
  for (const ScanPiece& piece : approximate) count += piece.found;
  return count;
}

bool VocabularyEnabled() { return g_enabled.load(std::memory_order_relaxed); }
void SetVocabularyEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

Vocabulary::Vocabulary() = default;
Vocabulary::~Vocabulary() = default;

void Vocabulary::Add(std::u16string_view text) {
  m_chars.insert(m_chars.end(), text.begin(), text.end());
  m_chars.push_back(0);
  m_starts.push_back(static_cast<uint32_t>(m_chars.size()));
}

std::unique_ptr<const Vocabulary> Vocabulary::Build(std::span<const ModuleView> modules,
                                                    Taker2Parameters& params) {
  if (modules.size() < 2) return nullptr;
  bool anyIndex = false;
  for (const ModuleView& m : modules) {
    if (!m.fixed || m.IsDiskBased() || !m.textStore || m.textStore->IsDiskMode()) return nullptr;
    if (m.ace && !m.ace->IsFixated()) return nullptr;
    anyIndex |= m.ace != nullptr;
  }
  if (anyIndex && !params.GetACEVert()) return nullptr;

  std::unique_ptr<Vocabulary> v(new Vocabulary);
  // The union IDs of each module's text IDs. Every module's strings are
  // read with their hashes in parallel (the reads of the text stores are
  // most of the work); the first module's strings are entered, the other
  // modules look theirs up in parallel and only the strings still missing
  // are entered, in module order. The keys view the modules' stores, which
  // do not change while the vocabulary exists.
  std::vector<std::vector<StringKey>> keys(modules.size());
  FanOut(modules.size(), [&](size_t m) {
    const TextStore& texts = *modules[m].textStore;
    keys[m].resize(texts.GetSize());
    for (uint32_t t = 0; t < keys[m].size(); ++t) {
      unsigned char shortLength = 0;
      const char16_t* s = texts.GetTextItemPtr(t, &shortLength);
      if (!s) continue;
      const std::u16string_view text(s, texts.GetTextItemLen(t));
      keys[m][t] = {text, HashOf(text)};
    }
  });
  std::unordered_map<StringKey, uint32_t, StringKey::Hash> ids;
  ids.reserve(2 * keys[0].size());
  std::vector<std::vector<uint32_t>> unionIDs(modules.size());
  std::vector<size_t> hashes;  // by union ID
  auto enter = [&](size_t m, uint32_t t) {
    const StringKey& key = keys[m][t];
    const auto [it, added] = ids.try_emplace(key, static_cast<uint32_t>(v->size()));
    if (added) {
      v->Add(key.text);
      hashes.push_back(key.hash);
    }
    unionIDs[m][t] = it->second;
  };
  unionIDs[0].assign(keys[0].size(), kAbsent);
  for (uint32_t t = 0; t < keys[0].size(); ++t) {
    if (keys[0][t].text.data()) enter(0, t);
  }
  std::vector<std::vector<uint32_t>> missing(modules.size());
  FanOut(modules.size() - 1, [&](size_t k) {
    const size_t m = k + 1;
    unionIDs[m].assign(keys[m].size(), kAbsent);
    for (uint32_t t = 0; t < keys[m].size(); ++t) {
      if (!keys[m][t].text.data()) continue;
      const auto it = ids.find(keys[m][t]);
      if (it != ids.end()) {
        unionIDs[m][t] = it->second;
      } else {
        missing[m].push_back(t);
      }
    }
  });
  for (size_t m = 1; m < modules.size(); ++m) {
    for (const uint32_t t : missing[m]) enter(m, t);
  }
  const size_t total = v->size();
  size_t slots = 1;
  while (slots <= total + total / 2) slots *= 2;
  v->m_slots.assign(slots, {0, kAbsent});
  for (uint32_t u = 0; u < total; ++u) {
    size_t k = hashes[u] & (slots - 1);
    while (v->m_slots[k].id != kAbsent) k = (k + 1) & (slots - 1);
    v->m_slots[k] = {static_cast<uint32_t>(hashes[u] >> 32), u};
  }
  v->m_textIDs.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    std::vector<uint32_t>& textIDs = v->m_textIDs[m];
    textIDs.assign(total, kAbsent);
    for (uint32_t t = 0; t < unionIDs[m].size(); ++t) {
      const uint32_t u = unionIDs[m][t];
      if (u == kAbsent) continue;
      // A string stored twice in one module has no one text ID.
      if (textIDs[u] != kAbsent) return nullptr;
      textIDs[u] = t;
    }
  }

  // The rows of the modules' indexes: each names a stored string of the
  // length of its bank, in text-ID order within the bank.
  v->m_hasIndex.assign(modules.size(), false);
  v->m_indexedIDs.assign(total * modules.size(), kAbsent);
  v->m_indexedBy.assign(total, 0);
  for (size_t m = 0; m < modules.size(); ++m) {
    if (!modules[m].ace) continue;
    v->m_hasIndex[m] = true;
    const ACEProc<uint64_t>& proc = modules[m].ace->GetProc();
    for (uint32_t bank = 0; bank < proc.GetBankSlots(); ++bank) {
      const std::vector<uint32_t> rows = proc.GetBankIds(bank);
      for (size_t r = 0; r < rows.size(); ++r) {
        const uint32_t t = rows[r];
        if (t >= unionIDs[m].size() || unionIDs[m][t] == kAbsent) return nullptr;
        if (r > 0 && rows[r - 1] >= t) return nullptr;
        const uint32_t u = unionIDs[m][t];
        // A string's length is its bank's (see RestrictApproximate).
        if (v->String(u).size() != bank) return nullptr;
        v->m_indexedIDs[u * modules.size() + m] = t;
        v->m_indexedBy[u] |= ModuleBit(m);
      }
    }
  }
  if (anyIndex) {
    v->m_ace = std::make_unique<ACE>(params);
    uint32_t rows = 0;
    for (uint32_t u = 0; u < total; ++u) {
      if (v->m_indexedBy[u] == 0) continue;
      const std::u16string_view s = v->String(u);
      v->m_ace->Insert(static_cast<uint8_t>(IndexLength(s)), s.data(), u);
      ++rows;
    }
    // A row limit below the union's rows would leave strings out.
    if (v->m_ace->GetRowsCount() != rows) return nullptr;
    v->m_ace->Fixate();
  }
  v->m_chars.shrink_to_fit();
  v->m_starts.shrink_to_fit();
  return v;
}

uint32_t Vocabulary::Find(std::u16string_view text) const { return FindHashed(text, HashOf(text)); }

uint32_t Vocabulary::FindHashed(std::u16string_view text, size_t hash) const {
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  const size_t mask = m_slots.size() - 1;
  for (size_t k = hash & mask;; k = (k + 1) & mask) {
    const Slot& slot = m_slots[k];
    if (slot.id == kAbsent) return kAbsent;
    if (slot.tag == tag && String(slot.id) == text) return slot.id;
  }
}

const ShortWordMatcher& Vocabulary::ShortWords() const {
  std::call_once(m_shortWordsOnce, [this] {
    for (uint32_t u = 0; u < size(); ++u) {
      const std::u16string_view s = String(u);
      if (TakenByShortWords(s)) m_shortWords.Add(s, u);
    }
    m_shortWords.Finish();
  });
  return m_shortWords;
}

std::optional<ACEProc<uint64_t>::BlockScan> Vocabulary::StartMatch(
    const std::u16string& word, eStrType type, const QueryParameters& params,
    VocabularyWordMatches& out) const {
  out.typos.clear();
  out.approximate.clear();
  out.lookedUp = false;
  out.exact = kAbsent;
  out.numeric.clear();
  if (word.size() >= kMaxSearchedWordLen) return std::nullopt;
  const WordTreatment treatment = TreatmentOf(type, word.size());
  if (!treatment.searched || params.GetSearchType() < eSearchApproximate) return std::nullopt;
  if (treatment.exactOnly || !m_ace) return std::nullopt;
  return m_ace->PlanSearch(static_cast<uint8_t>(word.size()), word.c_str(), params);
}

void Vocabulary::LookUp(const std::u16string& word, eStrType type, const QueryParameters& params,
                        VocabularyWordMatches& out) const {
  if (word.size() >= kMaxSearchedWordLen) return;
  const uint8_t len = static_cast<uint8_t>(word.size());
  const WordTreatment treatment = TreatmentOf(type, word.size());
  if (!treatment.searched) return;
  if (word.find(char16_t{0}) == std::u16string::npos) {
    out.lookedUp = true;
    out.exact = Find(word);
    if (treatment.numeric && params.GetSearchType() >= eSearchApproximate) {
      // A word has about a hundred variants, whose slots lie anywhere in
      // the table: all are fetched before the first is probed.
      struct Probe {
        size_t hash;
        uint32_t start;  // in `texts`
        uint8_t length;
        float score;
      };
      thread_local std::vector<Probe> probeBuffer;
      thread_local std::u16string textBuffer;
      std::vector<Probe>& probes = probeBuffer;
      std::u16string& texts = textBuffer;
      probes.clear();
      texts.clear();
      const size_t mask = m_slots.size() - 1;
      ForEachNumericVariant(word, NumericEdits{}, [&](std::u16string_view variant, float score) {
        const size_t hash = HashOf(variant);
        __builtin_prefetch(&m_slots[hash & mask]);
        probes.push_back({hash, static_cast<uint32_t>(texts.size()),
                          static_cast<uint8_t>(variant.size()), score});
        texts.append(variant);
      });
      for (const Probe& p : probes) {
        const uint32_t u = FindHashed(std::u16string_view(texts).substr(p.start, p.length), p.hash);
        if (u != kAbsent) out.numeric.push_back({u, p.score, p.length});
      }
    }
  }
  if (params.GetSearchType() >= eSearchApproximate && params.GetShortWordMatching() &&
      treatment.typos) {
    ShortWords().Search(std::u16string_view(word.data(), len), out.typos);
  }
}

void Vocabulary::DescribeFound(const std::vector<ResItem>& found,
                               VocabularyWordMatches::ScanPiece& piece) const {
  std::vector<VocabularyWordMatches::Approximate>& out = piece.finds;
  out.resize(found.size());
  piece.found = found.size();
  // The strings of a word's matches lie anywhere in the vocabulary: their
  // starts and modules are fetched ahead.
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < found.size(); ++k) {
    if (k + kAhead < found.size()) {
      const uint32_t ahead = found[k + kAhead].GetRecoffs();
      __builtin_prefetch(&m_starts[ahead]);
      __builtin_prefetch(&m_indexedBy[ahead]);
    }
    const uint32_t u = found[k].GetRecoffs();
    out[k] = {u, m_indexedBy[u], 0, found[k].GetScoreByte(),
              static_cast<uint8_t>(String(u).size()), false};
  }
}

void Vocabulary::Verify(std::u16string_view word, eStrType type, const QueryParameters& params,
                        VocabularyWordMatches::ScanPiece& piece) const {
  std::span<VocabularyWordMatches::Approximate> found(piece.finds.data(), piece.found);
  size_t passing = 0;
  const uint8_t len = static_cast<uint8_t>(word.size());
  const double threshold = VerificationThreshold(params, type) / 100.0;
  const WordVerifier verifier(word, threshold);
  // DescribeFound has just read the strings' starts; their characters lie
  // anywhere in the vocabulary.
  constexpr size_t kCharsAhead = 8;
  for (size_t k = 0; k < found.size(); ++k) {
    if (k + kCharsAhead < found.size()) {
      __builtin_prefetch(m_chars.data() + m_starts[found[k + kCharsAhead].id]);
    }
    VocabularyWordMatches::Approximate& a = found[k];
    if (SimilarityBound(a.length, len) < threshold) continue;
    const double sim = verifier.SimilarityIfAtLeastThreshold(String(a.id).substr(0, a.length));
    if (sim >= threshold) {
      a.passes = true;
      a.verified = CandidateScore(sim);
      ++passing;
    }
  }
  piece.finds.reserve(piece.found + passing);
  for (size_t k = 0; k < piece.found; ++k) {
    if (piece.finds[k].passes) piece.finds.push_back(piece.finds[k]);
  }
}

void Vocabulary::RestrictApproximate(size_t module, const VocabularyWordMatches& matches,
                                     size_t keep, bool passingOnly,
                                     std::vector<RestrictedMatch>& out) const {
  out.clear();
  if (!m_hasIndex[module]) return;
  // The module's text ID of union string u.
  const size_t modules = m_hasIndex.size();
  const uint32_t* const indexedIDs = m_indexedIDs.data() + module;

  // The module's share, as found. The union's order is by score, then as
  // found; the module's the same but for each run of equal score and
  // length, which its index finds by its own row, that is text ID. Every
  // string's length is its bank's, and the scan takes the banks one after
  // the other: the strings of one score and length are one run.
  struct Share {
    RestrictedMatch match;
    uint8_t score, length;
  };
  thread_local std::vector<Share> shareBuffer;
  std::vector<Share>& share = shareBuffer;
  share.clear();
  const uint32_t bit = ModuleBit(module);
  // Takes, over the pieces in order, the strings of `listOf(piece)` that the
  // module's index holds and `taken` accepts. Their text IDs lie anywhere:
  // they are fetched kAhead strings ahead, across the pieces' ends, as a
  // piece holds few of them.
  constexpr size_t kAhead = 16;
  auto take = [&](auto listOf, auto&& taken) {
    const std::vector<VocabularyWordMatches::ScanPiece>& pieces = matches.approximate;
    size_t aheadPiece = 0, aheadAt = 0;
    auto fetchAhead = [&] {
      while (aheadPiece < pieces.size() && aheadAt == listOf(pieces[aheadPiece]).size()) {
        ++aheadPiece;
        aheadAt = 0;
      }
      if (aheadPiece == pieces.size()) return;
      const VocabularyWordMatches::Approximate& a = listOf(pieces[aheadPiece])[aheadAt++];
      if ((a.indexedBy & bit) != 0) __builtin_prefetch(&indexedIDs[a.id * modules]);
    };
    for (size_t k = 0; k < kAhead; ++k) fetchAhead();
    for (const VocabularyWordMatches::ScanPiece& piece : pieces) {
      for (const VocabularyWordMatches::Approximate& a : listOf(piece)) {
        fetchAhead();
        if ((a.indexedBy & bit) == 0) continue;
        const uint32_t t = indexedIDs[a.id * modules];
        if (t == kAbsent) continue;
        if (taken(a)) share.push_back({{t, &a}, a.score, a.length});
      }
    }
  };
  uint32_t lowest = 0;
  if (passingOnly && matches.ApproximateCount() <= keep) {
    // The cut keeps all: only the strings verification accepts, as a rule
    // a small part, are read.
    take([](const VocabularyWordMatches::ScanPiece& piece) { return piece.Passing(); },
         [](const auto&) { return true; });
  } else {
    // The cut counts every string the module's index holds; the module
    // keeps only those verification accepts when asked to.
    std::array<size_t, 256> held{};
    size_t heldTotal = 0;
    take([](const VocabularyWordMatches::ScanPiece& piece) { return piece.Found(); },
         [&](const VocabularyWordMatches::Approximate& a) {
           ++held[a.score];
           ++heldTotal;
           return !passingOnly || a.passes;
         });
    lowest = ACEProc<uint64_t>::LowestKeptScore(held, heldTotal, keep);
  }

  // What the module keeps, by score, highest first, and as found within a
  // score (a counting sort, as scores are bytes); then each run of one score
  // and length by text ID.
  std::array<uint32_t, 256> next{};
  uint32_t highest = 0;
  for (const Share& e : share) {
    if (e.score < lowest) continue;
    ++next[e.score];
    highest = std::max<uint32_t>(highest, e.score);
  }
  uint32_t total = 0;
  for (uint32_t score = highest + 1; score-- > lowest;) {
    const uint32_t count = next[score];
    next[score] = total;
    total += count;
  }
  thread_local std::vector<uint16_t> runKeys;
  std::vector<uint16_t>& keys = runKeys;
  out.resize(total);
  keys.resize(total);
  for (const Share& e : share) {
    if (e.score < lowest) continue;
    const uint32_t k = next[e.score]++;
    out[k] = e.match;
    keys[k] = static_cast<uint16_t>(e.score << 8 | e.length);
  }
  for (uint32_t begin = 0, k = 1; k <= total; ++k) {
    if (k == total || keys[k] != keys[begin]) {
      if (k - begin > 1) SortByTextID(std::span<RestrictedMatch>(out).subspan(begin, k - begin));
      begin = k;
    }
  }
}

void Vocabulary::RestrictTypos(size_t module, const VocabularyWordMatches& matches,
                               std::vector<ShortWordMatcher::Match>& out) const {
  out.clear();
  const std::vector<uint32_t>& textIDs = m_textIDs[module];
  for (ShortWordMatcher::Match m : matches.typos) {
    const uint32_t t = textIDs[m.id];
    if (t == kAbsent) continue;
    m.id = t;
    out.push_back(m);
  }
  std::sort(out.begin(), out.end(),
            [](const ShortWordMatcher::Match& a, const ShortWordMatcher::Match& b) {
              return a.id < b.id;
            });
}

}  // namespace Pelk::Sorv2
