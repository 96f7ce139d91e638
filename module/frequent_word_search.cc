// The evaluation of a module search whose frequent words are walked apart
// (see FrequentWords): the records of rare words are marked and only their
// candidates made; those with the most candidates are evaluated first, for
// a floor that the others' counts must be able to reach; the records of
// frequent words alone are counted only when the histogram's minimum needs
// them, and walked again only when the final floor leaves them a chance.
// The marked records of a frequent string with a record bitmap
// (FrequentStrings) are found 64 records at a time.
// The best scores, and so the floor, may be shared with the other module
// searches of one database search (see ModuleSearch::Run).
#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "module/evaluation_plan.h"
#include "module/frequent_strings.h"
#include "module/frequent_words.h"
#include "module/module_search.h"
#include "module/occurrence_list.h"
#include "module/record_bitmap.h"
#include "module/record_counts.h"
#include "module/record_evaluator.h"
#include "module/search_refs.h"
#include "module/search_scratch.h"
#include "module/search_state.h"
#include "module/top_scores.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/list_elements.h"

namespace Pelk {
namespace Sorv2 {

namespace {

// Zeroes the counts of a search and lets go of its lists however it ends:
// the counts are kept for the next search that takes the scratch.
class ScratchInUse {
 public:
  ScratchInUse(SearchScratch& scratch, uint32_t records) : m_scratch(scratch) {
    scratch.counts.Prepare(records);
  }
  ~ScratchInUse() {
    m_scratch.counts.Clear();
    m_scratch.lists.clear();
  }
  ScratchInUse(const ScratchInUse&) = delete;
  ScratchInUse& operator=(const ScratchInUse&) = delete;

 private:
  SearchScratch& m_scratch;
};

}  // namespace

ResultsStore* ModuleSearch::EvaluateByFrequentWords(SorvQuery* query,
                                                    const FrequentWords& frequent,
                                                    SearchScratch& scratch,
                                                    RecordEvaluator& bound,
                                                    uint32_t* candidateRecords,
                                                    TopScores* sharedFloor) const {
  const std::span<const WordMatch> matches = scratch.matches;
  std::vector<FullResItem>& candidates = scratch.candidates;
  RecordCounts& counts = scratch.counts;
  const ScratchInUse inUse(scratch, m_module.recCount);

  // Every walk below reads the lists of the matches of the rare or of the
  // frequent words; each list is read once here. A module that is one of
  // several holds short lists, whose reading cost more than their walk.
  const std::vector<ListElements>& lists = scratch.lists;
  ReadOccurrenceLists(*m_module.fieldStore, matches, m_in, scratch.lists);
  std::vector<uint32_t>& rare = scratch.rareMatches;
  std::vector<uint32_t>& common = scratch.frequentMatches;
  rare.clear();
  common.clear();
  for (size_t k = 0; k < matches.size(); ++k) {
    (frequent.rank[matches[k].word] == 0 ? rare : common).push_back(static_cast<uint32_t>(k));
  }

  // Calls visit(list, item, match) for the occurrences of the matches
  // `which`, in their order, with the item that the match gives each
  // occurrence. The lists lie apart: each is fetched some lists ahead.
  auto walk = [&](std::span<const uint32_t> which, auto&& visit) {
    constexpr size_t kListsAhead = 8;
    for (size_t i = 0; i < which.size(); ++i) {
      if (i + kListsAhead < which.size()) __builtin_prefetch(lists[which[i + kListsAhead]].data());
      const WordMatch& m = matches[which[i]];
      const ListElements& list = lists[which[i]];
      FullResItem item(0, 0.0f, m.word, m.length, list.size());
      item.SetScoreInt(m.score);
      visit(list.span(), item, m);
    }
  };
  // A damaged field store may name records the module does not have.
  auto checked = [](bool inRange) {
    if (!inRange) throw SorvException(SorvException::BadCall);
  };

  // A candidate is the match's item with the occurrence written into the
  // copy (not into the item, whose 4-byte store the copy's wider load
  // would have to wait for).
  auto add = [&](const FullResItem& item, RWIndex_t rw) {
    candidates.push_back(item);
    candidates.back().SetRWIndex(rw);
  };
  // A frequent string with a record bitmap is read beside the marks, 64
  // records at a time.
  const FrequentStrings* bitmaps = m_module.state->FrequentStringRecords(m_module);
  auto bitmapOf = [&](const WordMatch& m) { return bitmaps ? bitmaps->Of(m.textID) : nullptr; };

  // The records of rare words are marked, and their candidates of
  // frequent words kept; the records of frequent words alone are counted
  // only when needed. A rare word's list is counted before its candidates
  // are made: the counts' byte stores may alias the candidates' vector,
  // whose end would be read again after each of them.
  walk(rare, [&](std::span<const RWIndex_t> list, FullResItem item, const WordMatch&) {
    checked(counts.CountAndMark(list));
    for (const RWIndex_t rw : list) add(item, rw);
  });
  walk(common, [&](std::span<const RWIndex_t> list, FullResItem item, const WordMatch& m) {
    auto keep = [&](size_t k) { add(item, list[k]); };
    if (const RecordBitmap* records = bitmapOf(m)) {
      counts.CountMarked(list, *records, keep);
    } else {
      checked(counts.CountMarked(list, keep));
    }
  });
  bool countedAll = false;
  auto countAll = [&] {
    if (countedAll) return;
    walk(common, [&](std::span<const RWIndex_t> list, const FullResItem&, const WordMatch& m) {
      if (const RecordBitmap* records = bitmapOf(m)) {
        counts.CountUnmarked(list, *records);
      } else {
        checked(counts.CountUnmarked(list));
      }
    });
    countedAll = true;
  };
  if (candidateRecords) countAll();

  // Without the records of frequent words alone the histogram may ask for
  // fewer candidates than the whole one, never for more than `atMost`.
  const uint32_t maxResults = query->GetQueryParams().GetMaximumResults();
  const uint32_t atMost = MinimumCandidatesAtMost(query->GetQuerySize());
  CountHistogram histogram;
  uint32_t minimum = 0;
  auto countMinimum = [&] {
    counts.WalkedHistogram(histogram);
    minimum = MinimumCandidates(histogram, maxResults, query->GetQuerySize());
  };
  countMinimum();
  // No record of frequent words alone has more candidates than one record
  // holds occurrences of the frequent words' matches, added up (`alone`).
  // Above that count the whole histogram is the walked one, so the whole
  // minimum is the walked one when the walked cut lies above `alone`, and
  // at most max(alone, 2) - 1 otherwise: at most `wholeAtMost` before
  // those records are counted.
  uint32_t alone = bitmaps ? 0 : RecordCounts::kSaturated;
  for (const uint32_t k : common) {
    if (alone < RecordCounts::kSaturated) alone += bitmaps->MostPerRecord(matches[k].textID);
  }
  const uint32_t wholeAtMost =
      std::max(minimum, std::min(atMost, std::max<uint32_t>(alone, 2) - 1));
  uint16_t best = 0;
  for (const WordMatch& m : matches) best = std::max(best, m.score);
  // The fewest candidates with which a record can reach `floor`. A record
  // with fewer than the saturated count has exactly the count it shows.
  auto reachOf = [&](uint16_t floor) {
    return std::min<uint32_t>(bound.CandidatesToReach(best, floor), RecordCounts::kSaturated);
  };
  auto countWhole = [&] {
    if (countedAll) return;
    countAll();
    countMinimum();
  };
  // The fewest candidates a record needs to be evaluated once the results
  // hold `floor`: at least the histogram's minimum, which is counted in
  // full unless the floor asks for more than it can be.
  auto fewest = [&](uint16_t floor) {
    const uint32_t reach = reachOf(floor);
    if (reach < wholeAtMost) countWhole();
    return std::max(minimum, reach);
  };

  // Every level and piece counts its results into the best scores of the
  // database search, or into the search's own: the floor is the k-th best
  // score of all records evaluated so far, by every module of the
  // database, and at least the k-th best of the results so far.
  TopScores ownScores(TopScores::CountFor(query->GetQueryParams()));
  TopScores& top = sharedFloor ? *sharedFloor : ownScores;
  auto floorOf = [&](const ResultsStore& store) {
    top.Raise(store.ScoreOfRank(maxResults));
    return top.Floor();
  };

  // The records with the most candidates are evaluated first, and the
  // others level by level down, fewest candidates last: the best scores
  // so far give a floor, and the records with too few candidates to reach
  // it are not evaluated at all. The first records must have the minimum
  // whatever the whole histogram says. (Without the whole histogram, the
  // else branch below has most >= wholeAtMost >= the whole minimum >=
  // `minimum`, so it meets only a `minimum` equal to the whole one.)
  uint32_t most = CandidatesOfTheMostCovered(histogram, maxResults);
  // A module that is one of several holds few of the merged results: it
  // evaluates first its few records with the most candidates, and then
  // one count at a time down to those of its own best-covered k, so that
  // the floor of all modules prunes each next level.
  constexpr uint32_t kFirstOfSeveral = 3;
  auto firstLevel = [&] {
    return sharedFloor ? std::max(most, CandidatesOfTheMostCovered(histogram, kFirstOfSeveral))
                       : most;
  };
  uint32_t first = firstLevel();
  // The records evaluated first, or all of them when there are no levels,
  // need the whole minimum: they are counted in full unless their count
  // reaches `wholeAtMost`. Later levels count them when they depend on it.
  if ((most > minimum ? first : most) < wholeAtMost && !countedAll) {
    countAll();
    countMinimum();
    most = CandidatesOfTheMostCovered(histogram, maxResults);
    first = firstLevel();
  }
  StoreRef result;
  if (most > minimum) {
    std::vector<FullResItem>& level = scratch.firstRecords;
    // The k-th best score of a first level of few more records than k is a
    // floor well below the final one, and later levels follow: the
    // candidates that they can take are kept apart at once, so that those
    // levels pass over a few of them only. Otherwise the first level
    // mostly settles the search, and copying it out costs least; so it
    // does for a module that is one of several, whose floor is that of all
    // modules.
    constexpr uint64_t kFewFirstRecords = 3;
    const uint64_t firstRecords =
        std::accumulate(histogram.begin() + first, histogram.end(), uint64_t{0});
    if (!sharedFloor && firstRecords < kFewFirstRecords * maxResults) {
      TakeEvaluated(candidates, level, counts, first, UINT32_MAX, std::max(minimum, reachOf(0)),
                    bound);
    } else {
      CopyEvaluated(candidates, level, counts, first, bound, UINT32_MAX);
    }
    result.reset(EvaluateRecords(query, level, scratch, minimum, 0, bound, &top));
    uint16_t floor = floorOf(*result);
    // Levels far below the floor's count are taken together: a pass over
    // the candidates per level would cost more than the floor saves.
    constexpr uint32_t kLevelsApart = 3;
    // The lowest count of the level below `above` when a record needs
    // `least` candidates; 0 when no record is left to evaluate.
    auto levelBelow = [most](uint32_t above, uint32_t least) -> uint32_t {
      if (above <= least) return 0;
      if (above > most) return above - 1;
      return above - least > kLevelsApart ? least : above - 1;
    };
    for (uint32_t above = first;;) {
      // Until the records of frequent words alone are counted, the fewest
      // candidates a record needs lie between `lowest` and `wholeAtMost`:
      // they are counted only when the next level depends on where.
      const uint32_t reach = reachOf(floor);
      const uint32_t lowest = std::max(minimum, reach);
      if (reach < wholeAtMost && levelBelow(above, lowest) != levelBelow(above, wholeAtMost)) {
        countWhole();
      }
      const uint32_t next = levelBelow(above, std::max(minimum, reach));
      if (next == 0) break;
      // Each later level is taken out of the candidates, and with it the
      // levels above and the records that no later level can take (fewer
      // candidates than the floor so far asks for). A level down to that
      // count is the last one, and is copied out.
      if (next > lowest) {
        TakeEvaluated(candidates, level, counts, next, above, lowest, bound);
      } else {
        CopyEvaluated(candidates, level, counts, next, bound, above);
      }
      StoreRef more(EvaluateRecords(query, level, scratch, minimum, floor, bound, &top));
      result->Merge(more.get(), 0);
      floor = floorOf(*result);
      above = next;
    }
  } else {
    DropUnevaluated(candidates, counts, minimum, bound);
    result.reset(EvaluateRecords(query, candidates, scratch, minimum, 0, bound, &top));
  }

  // The records of the frequent words beyond those that the floor prunes
  // are walked again and evaluated like the others.
  const uint16_t floor = floorOf(*result);
  const size_t pruned = frequent.Pruned(bound, floor);
  if (pruned < frequent.standIns.size()) {
    const uint32_t least = fewest(floor);
    countAll();
    walk(common, [&](std::span<const RWIndex_t> list, const FullResItem&, const WordMatch& m) {
      if (frequent.rank[m.word] > pruned) counts.FlagList(list);
    });
    candidates.clear();
    walk(common, [&](std::span<const RWIndex_t> list, FullResItem item, const WordMatch&) {
      for (const RWIndex_t rw : list) {
        const uint32_t record = RWIndexRecord(rw);
        if (!counts.Flagged(record) || counts.Marked(record)) continue;
        add(item, rw);
      }
    });
    DropUnevaluated(candidates, counts, least, bound);
    StoreRef more(EvaluateRecords(query, candidates, scratch, minimum, floor, bound, &top));
    result->Merge(more.get(), 0);
  }
  if (candidateRecords) *candidateRecords = counts.Records();
  return result.release();
}

}  // namespace Sorv2
}  // namespace Pelk
