/*
 * Exercises a reference-counted store of scored results: cutting, sorting, lookup by record ID,
 * copying, merging, printing and release. The small builders fill a store through push_back and
 * return it with one reference, which a guard object gives back when the test ends. Scores are
 * kept as 16-bit fixed-point numbers on a scale of 50000, so expected floats are sent through the
 * same conversion before they are compared. Two pieces of state run through many tests: the sorted
 * flag, which changes to the results clear, and the edge lists, which move from item to item
 * instead of being duplicated.
 */
#include "pelk/sorv2/query/results_store.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pelk/base.h"

namespace Pelk::Sorv2 {
namespace {

// Holds one reference to a store and gives it back at the end of a test.
class StoreRef {
 public:
  explicit StoreRef(ResultsStore* store) : m_store(store) {}
  ~StoreRef() {
    // A null pointer is tolerated here, but the access operators below need a real store.
    if (m_store != nullptr) m_store->Release();
  }
  // A copy would call Release a second time for the same single reference, so copying is ruled
  // out.
  StoreRef(const StoreRef&) = delete;
  StoreRef& operator=(const StoreRef&) = delete;
  ResultsStore* operator->() const { return m_store; }
  ResultsStore& operator*() const { return *m_store; }
  ResultsStore* get() const { return m_store; }

 private:
  ResultsStore* m_store;
};

// Takes the float overload of Init, which rounds the score onto the fixed-point scale; GetScore
// may therefore differ slightly from the argument.
ResItem64 Item(uint64_t recID, float score) {
  ResItem64 item;
  item.Init(score, recID);
  return item;
}

// The uint16_t argument selects the raw overload of Init, so no rounding takes place: raw 25000
// reads back as 0.5 and raw 50000 as 1.0. Values above 50000 are possible and read as more than
// 1.0.
ResItem64 RawItem(uint64_t recID, uint16_t raw) {
  ResItem64 item;
  item.Init(raw, recID);
  return item;
}

// A store holding one result per score (a float, or a raw fixed-point
// value); record IDs count from 1 in the given order.
template <typename Score>
ResultsStore* FillStore(const std::vector<Score>& scores) {
  // Create hands out the store with one reference, which passes to the caller; the tests wrap it
  // in a StoreRef at once.
  ResultsStore* store = ResultsStore::Create();
  uint64_t id = 1;
  for (Score s : scores) {
    ResItem64 item;
    item.Init(s, id++);
    // The item is a named variable because push_back modifies its argument: it takes the edge
    // lists out of it.
    store->push_back(item);
  }
  return store;
}
ResultsStore* StoreOf(const std::vector<float>& scores) { return FillStore(scores); }
ResultsStore* StoreOfRaw(const std::vector<uint16_t>& raws) { return FillStore(raws); }

// Reads in storage order, so the result also shows whether the store has been sorted.
std::vector<float> Scores(const ResultsStore& store) {
  std::vector<float> out;
  for (const ResItem64& r : store.GetResults()) out.push_back(r.GetScore());
  return out;
}

std::vector<uint64_t> RecIDs(const ResultsStore& store) {
  std::vector<uint64_t> out;
  for (const ResItem64& r : store.GetResults()) out.push_back(r.GetRecID());
  return out;
}

// The scores that Init(float) stores, read back.
std::vector<float> Stored(const std::vector<float>& scores) {
  // Expected values go through the same rounding as the stored ones, which makes an exact
  // comparison possible. For example, 0.7f becomes raw 34999 and reads back as 0.69998, not as
  // 0.7.
  std::vector<float> out;
  for (float s : scores) out.push_back(Item(0, s).GetScore());
  return out;
}

// Trimm sorts, drops what lies below the threshold, then applies the count but keeps results tied
// with the last one inside it. In the first case 0.3 falls to the threshold, the count of 2 ends
// at the first 0.8, and the other two 0.8 results stay, giving 4.
TEST(ResultsStoreTrimmTest, ThresholdCountAndTies) {
  struct Case {
    const char* name;
    std::vector<float> scores;
    float threshold;
    uint32_t maxCount;
    std::vector<float> expected;
  };
  // A count of 0 or a threshold of 0 or less switches off both cuts and leaves just the sorting. A
  // lone result has to score above the threshold: 0.9 against 0.9 leaves nothing, whereas in a
  // longer list a score equal to the threshold stays.
  const Case cases[] = {
      {"threshold removes the low one, ties with the last kept survive the count",
       {0.9f, 0.8f, 0.8f, 0.8f, 0.3f}, 0.5f, 2, {0.9f, 0.8f, 0.8f, 0.8f}},
      {"threshold only", {0.9f, 0.8f, 0.3f}, 0.5f, 10, {0.9f, 0.8f}},
      {"count 0 only sorts", {0.3f, 0.9f, 0.5f}, 0.7f, 0, {0.9f, 0.5f, 0.3f}},
      {"threshold 0 only sorts", {0.3f, 0.9f, 0.5f}, 0.0f, 1, {0.9f, 0.5f, 0.3f}},
      {"negative threshold only sorts", {0.3f, 0.9f}, -1.0f, 1, {0.9f, 0.3f}},
      {"single result below the threshold", {0.9f}, 0.95f, 10, {}},
      {"single result at the threshold", {0.9f}, 0.9f, 10, {}},
      {"threshold above the best", {0.9f, 0.8f}, 0.95f, 10, {}},
      {"count cut without ties", {0.6f, 0.9f, 0.7f, 0.8f}, 0.1f, 2, {0.9f, 0.8f}},
      {"count cut behind a tie", {0.9f, 0.8f, 0.8f, 0.7f, 0.6f}, 0.5f, 2, {0.9f, 0.8f, 0.8f}},
      {"all tied", {0.8f, 0.8f, 0.8f}, 0.5f, 1, {0.8f, 0.8f, 0.8f}},
      {"count not reached", {0.9f, 0.8f}, 0.5f, 5, {0.9f, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreRef store(StoreOf(c.scores));
    EXPECT_EQ(store->Trimm(c.threshold, c.maxCount), c.expected.size());
    EXPECT_EQ(Scores(*store), Stored(c.expected));
    // The sorted flag is expected even where the cut leaves no results.
    EXPECT_TRUE(store->GetIsSorted());
  }
}

TEST(ResultsStoreTrimmTest, EmptyStoreStaysEmpty) {
  StoreRef store(ResultsStore::Create());
  EXPECT_EQ(store->Trimm(0.5f, 10), 0u);
  EXPECT_TRUE(store->empty());
}

// A threshold is lowered by 0.0001 and rounded onto the fixed-point scale,
// so a score that misses it by rounding alone stays: with 0.5 the cut lies
// at floor(float(0.4999) * 50000) = 24995.
TEST(ResultsStoreTrimmTest, FixedPointRoundingOfTheThreshold) {
  StoreRef store(StoreOfRaw({24994, 30000, 24995, 10000}));
  // Record IDs follow the order given, so 24994 is ID 1 and falls one step short of the cut at
  // 24995, while ID 3 lies exactly on it and stays. Sorting puts 30000 (ID 2) first.
  EXPECT_EQ(store->Trimm(0.5f, 10), 2u);
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{2, 3}));

  // 0.7 in single precision lies below 0.7 and is stored as 34999.
  StoreRef single(StoreOf({0.7f, 0.9f}));
  // The lowered threshold of about 0.6999 gives a cut near 34995, so the stored 34999 passes.
  // Without the lowering, rounding could decide whether it stays.
  EXPECT_EQ(single->Trimm(0.7f, 10), 2u);
}

TEST(ResultsStoreTrimmTest, CutHandsSurplusStorageBack) {
  StoreRef store(ResultsStore::Create());
  for (int i = 0; i < 300; ++i) {
    // Raw scores run from 100 to 399 in ascending order, so the last item pushed, ID 300, is the
    // best one.
    ResItem64 item = RawItem(i + 1, static_cast<uint16_t>(100 + i));
    store->push_back(item);
  }
  // The lowest score, raw 100, reads as 0.002 and passes the threshold, so the count alone cuts
  // 300 results down to 10. A threshold of 0 would not do here, since it turns the count off too.
  EXPECT_EQ(store->Trimm(0.0001f, 10), 10u);
  // The bound leaves some slack above the 10 results kept, but lies far below the room that 300
  // results needed.
  EXPECT_LE(store->GetResults().capacity(), 60u);
  EXPECT_EQ(store->GetResults().front().GetRecID(), 300u);
}

TEST(ResultsStoreTrimmTest, LargeStoreKeepsTiesAtTheCutInScoreThenIdOrder) {
  // Many times more results than kept: the best are selected before the
  // sort, and the ties at the cut stay, equal scores by record ID.
  StoreRef store(ResultsStore::Create());
  for (int i = 0; i < 400; ++i) {
    // Multiples of 40 below 400 give 10 top scores. Of the 25 multiples of 16, five (0, 80, 160,
    // 240, 320) are also multiples of 40, which leaves 20 at 30000. All others score at most 499.
    const uint16_t score = i % 40 == 0 ? 40000 : (i % 16 == 0 ? 30000 : static_cast<uint16_t>(100 + i));
    // IDs fall as i rises, so storage order is the reverse of ID order, and a sort that merely
    // kept equal scores in storage order would fail the check below.
    ResItem64 item = RawItem(1000 - i, score);
    store->push_back(item);
  }
  // 10 results score 40000 and 20 score 30000 (the 11th to 30th best).
  EXPECT_EQ(store->Trimm(0.0001f, 12), 30u);
  const std::vector<ResItem64>& kept = store->GetResults();
  for (size_t k = 0; k < kept.size(); ++k) {
    EXPECT_EQ(kept[k].GetScoreInt(), k < 10 ? 40000 : 30000) << k;
    if (k > 0 && kept[k].GetScoreInt() == kept[k - 1].GetScoreInt()) {
      EXPECT_LT(kept[k - 1].GetRecID(), kept[k].GetRecID()) << k;
    }
  }
}

// The index equals the number of results to keep from the front of the list. It is the size of the
// list when no result lies below the threshold, and 0 when all do or the store is empty.
TEST(ResultsStoreThresholdTest, IndexOfTheFirstResultBelow) {
  struct Case {
    const char* name;
    std::vector<float> scores;  // sorted by descending score
    float t;
    uint32_t expected;
  };
  const Case cases[] = {
      {"empty", {}, 0.5f, 0},
      {"one above", {0.6f}, 0.5f, 1},
      {"one equal", {0.5f}, 0.5f, 0},
      {"one below", {0.4f}, 0.5f, 0},
      {"all above", {0.9f, 0.8f, 0.6f}, 0.5f, 3},
      {"threshold above the first", {0.9f, 0.8f}, 0.95f, 0},
      {"in between", {0.9f, 0.8f, 0.4f, 0.3f}, 0.5f, 2},
      {"equal scores stay", {0.9f, 0.5f, 0.5f, 0.3f}, 0.5f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreRef store(StoreOf(c.scores));
    // The index is meaningful only for results in descending order, so sorting has to come first.
    store->Sort();
    EXPECT_EQ(store->GetIndexBelowThreshold(c.t), c.expected);
  }

  // Raw scores may exceed 1.0; the lowered threshold is clamped to 1.0.
  StoreRef raw(StoreOfRaw({60000, 50000, 40000}));
  raw->Sort();
  // The threshold 1.1 is clamped to raw 50000, and the result at exactly 50000 is not below it,
  // hence 2. Without the clamp the cut would lie near 54995 and the answer would be 1.
  EXPECT_EQ(raw->GetIndexBelowThreshold(1.1f), 2u);
}

TEST(ResultsStoreLookupTest, ScoreFromRecID) {
  StoreRef empty(ResultsStore::Create());
  // Stored scores are unsigned, so -1 cannot be mistaken for the score of a record that was found.
  EXPECT_EQ(empty->GetScoreFromRecID(1), -1.0f);

  StoreRef single(StoreOf({0.6f}));
  EXPECT_EQ(single->GetScoreFromRecID(1), Item(0, 0.6f).GetScore());
  EXPECT_EQ(single->GetScoreFromRecID(2), -1.0f);

  StoreRef store(ResultsStore::Create());
  // Only the first element names the pair type; the list takes its element type from it and the
  // others convert. ID 5 appears twice with different scores, and the largest 64-bit ID is
  // included as an ordinary key.
  for (auto [id, score] : {std::pair<uint64_t, float>{5, 0.3f}, {9, 0.8f}, {5, 0.9f},
                           {~uint64_t{0}, 0.5f}}) {
    ResItem64 item = Item(id, score);
    store->push_back(item);
  }
  // Duplicated IDs answer with the first in storage order.
  EXPECT_EQ(store->GetScoreFromRecID(5), Item(0, 0.3f).GetScore());
  EXPECT_EQ(store->GetScoreFromRecID(~uint64_t{0}), Item(0, 0.5f).GetScore());
  EXPECT_EQ(store->GetScoreFromRecID(7), -1.0f);
  // ID 0 is absent here although the largest ID is present; neither value may be treated as a
  // marker for an empty place in the index.
  EXPECT_EQ(store->GetScoreFromRecID(0), -1.0f);
  // FindScore gives what GetScoreFromRecID translates: none for -1.
  EXPECT_EQ(empty->FindScore(1), std::nullopt);
  EXPECT_EQ(single->FindScore(2), std::nullopt);
  EXPECT_EQ(store->FindScore(5), Item(0, 0.3f).GetScore());
  EXPECT_EQ(store->FindScore(7), std::nullopt);

  // The index follows the results through sorting and insertion.
  store->Sort();
  // Sorting moves the copy of ID 5 with 0.9 to the front, so the first in storage order is now
  // another one than before. An index kept from the earlier lookups would still answer 0.3.
  EXPECT_EQ(store->GetScoreFromRecID(5), Item(0, 0.9f).GetScore());
  ResItem64 late = Item(7, 0.2f);
  // ID 7 was looked up in vain above; adding it has to invalidate that answer as well as the
  // sorted flag.
  store->push_back(late);
  EXPECT_FALSE(store->GetIsSorted());
  EXPECT_EQ(store->GetScoreFromRecID(7), Item(0, 0.2f).GetScore());
}

// Strided IDs, each stored twice: every lookup finds the first copy, and
// IDs between them are absent.
TEST(ResultsStoreLookupTest, ManyDuplicatedStridedIDs) {
  StoreRef store(ResultsStore::Create());
  for (int copy = 0; copy < 2; ++copy) {
    for (uint64_t i = 0; i < 1000; ++i) {
      // The shift leaves the low 40 bits of every ID zero, so an index that looked at low bits
      // alone would pile all IDs up in one place. The raw score tells the copies apart: ID 3 << 40
      // has 3 in the first and 10003 in the second.
      ResItem64 item = RawItem(i << 40, static_cast<uint16_t>(copy * 10000 + i));
      store->push_back(item);
    }
  }
  for (uint64_t i = 0; i < 1000; ++i) {
    // For i = 0 both the ID and the stored score are 0, and the lookup must still report a found
    // score of 0.0 and not -1.
    ASSERT_EQ(store->GetScoreFromRecID(i << 40), RawItem(0, static_cast<uint16_t>(i)).GetScore())
        << i;
    ASSERT_EQ(store->GetScoreFromRecID((i << 40) + 1), -1.0f) << i;
  }
}

TEST(ResultsStoreLookupTest, BestResult) {
  StoreRef empty(ResultsStore::Create());
  // An empty store answers with 0 for both values, so a caller that must tell this from a real
  // record 0 has to ask empty() first.
  EXPECT_EQ(empty->GetBestRecID(), 0u);
  EXPECT_EQ(empty->GetBestScore(), 0.0f);

  StoreRef store(StoreOf({0.4f, 0.9f, 0.6f}));
  EXPECT_EQ(store->GetBestRecID(), 2u);
  EXPECT_EQ(store->GetBestScore(), Item(0, 0.9f).GetScore());
  // Asking for the best result sorts the store as a side effect, which changes the storage order a
  // caller may have relied on.
  EXPECT_TRUE(store->GetIsSorted());
}

TEST(ResultsStoreLookupTest, ScoreOfRankCountsTiesAndLeavesTheOrder) {
  StoreRef store(StoreOfRaw({300, 900, 600, 900, 100}));
  // Ranks count from 1 and tied results take one rank each: in the order 900, 900, 600, 300, 100
  // rank 3 is 600. Rank 0 and ranks past the end give 0. The scores are raw values, not floats.
  const struct {
    uint32_t rank;
    uint16_t score;
  } cases[] = {{0, 0}, {1, 900}, {2, 900}, {3, 600}, {5, 100}, {6, 0}};
  for (const auto& c : cases) EXPECT_EQ(store->ScoreOfRank(c.rank), c.score) << c.rank;
  // ID 1 with raw 300 is still first, so the ranking was worked out without reordering the
  // results.
  EXPECT_EQ(store->GetResults()[0].GetRecID(), 1u);
  EXPECT_FALSE(store->GetIsSorted());
}

TEST(ResultsStoreLookupTest, SetIsSortedDoesNotSort) {
  StoreRef store(StoreOf({0.4f, 0.9f}));
  // The flag is taken at its word: Sort then returns without touching the results, even though 0.4
  // stands before 0.9. Clearing the flag makes the next Sort do its work.
  store->SetIsSorted(true);
  store->Sort();
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{1, 2}));
  store->SetIsSorted(false);
  store->Sort();
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{2, 1}));
}

// Several module tasks read one merge result at once; the first lookups
// race to build its index.
TEST(ResultsStoreLookupTest, ConcurrentLookupsOnASharedStore) {
  StoreRef store(ResultsStore::Create());
  for (uint64_t id = 1; id <= 2000; ++id) {
    // The largest raw score is 2000 * 20 = 40000, which fits into 16 bits, so each ID has a score
    // of its own.
    ResItem64 item = RawItem(id, static_cast<uint16_t>(id * 20));
    store->push_back(item);
  }
  // No lookup takes place before the threads start; one made here would build the index early and
  // remove the race under test.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&store, &wrong, t] {
      // Steps of 7 from eight starting points cover every ID. Threads 0 and 7 start at 1 and 8, so
      // from 8 on they look up the same IDs.
      for (uint64_t id = 1 + t; id <= 2000; id += 7) {
        if (store->GetScoreFromRecID(id) != RawItem(0, static_cast<uint16_t>(id * 20)).GetScore()) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Each item carries `id % 4 + 1` word edges and one field edge, all marked
// with its record ID in the Field member.
ResItem64 ItemWithEdges(uint64_t recID, float score) {
  ResItem64 item = Item(recID, score);
  // The varying number makes exchanged edge lists noticeable: ID 5 gets two word edges, ID 6 gets
  // three.
  for (uint64_t i = 0; i < recID % 4 + 1; ++i) {
    EdgeItem e;
    // The mark has 16 bits, so ExpectOwnEdges works only for record IDs up to 65535.
    e.SetField(static_cast<uint16_t>(recID));
    item.GetWordEdges().push_back(e);
  }
  EdgeItem f;
  f.SetField(static_cast<uint16_t>(recID));
  item.GetFieldEdges().push_back(f);
  return item;
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with its next step.
void ExpectOwnEdges(const ResultsStore& store) {
  for (const ResItem64& r : store.GetResults()) {
    SCOPED_TRACE(r.GetRecID());
    ASSERT_EQ(r.GetWordEdges().size(), r.GetRecID() % 4 + 1);
    ASSERT_EQ(r.GetFieldEdges().size(), 1u);
    for (const EdgeItem& e : r.GetWordEdges()) ASSERT_EQ(e.GetField(), r.GetRecID());
    ASSERT_EQ(r.GetFieldEdges()[0].GetField(), r.GetRecID());
  }
}

TEST(ResultsStoreEdgesTest, ItemsKeepTheirOwnEdgesThroughTheStore) {
  StoreRef store(ResultsStore::Create());
  ResItem64 first = ItemWithEdges(1, 0.5f);
  store->push_back(first);
  // push_back moves the edges into the store and leaves the caller's item with its ID but with
  // empty lists.
  EXPECT_TRUE(first.GetWordEdges().empty());
  EXPECT_TRUE(first.GetFieldEdges().empty());
  EXPECT_EQ(first.GetRecID(), 1u);

  for (uint64_t id = 2; id <= 200; ++id) {
    // Scores repeat every 50 IDs, so sorting has to reorder items with equal scores as well, each
    // together with its edges.
    ResItem64 item = ItemWithEdges(id, static_cast<float>(id % 50) / 50.0f);
    store->push_back(item);
  }
  ExpectOwnEdges(*store);
  store->Sort();
  ExpectOwnEdges(*store);
  store->Trimm(0.3f, 20);  // cuts and shrinks
  ExpectOwnEdges(*store);

  // Copies into another store take the edges along.
  StoreRef other(ResultsStore::Create());
  other->Insert(*store);
  ExpectOwnEdges(*other);
  // The edges are moved, not copied: the source keeps its results but loses their edges, so a
  // second Insert from it would pass on results without any.
  for (const ResItem64& r : store->GetResults()) EXPECT_TRUE(r.GetWordEdges().empty());
}

TEST(ResultsStoreContentsTest, ChangesClearSortedState) {
  StoreRef store(StoreOf({0.2f, 0.7f}));
  std::vector<ResItem64> v;
  v.push_back(Item(10, 0.9f));
  v.push_back(Item(11, 0.1f));

  // Each step sorts first, so that the flag is set and the following change has something to
  // clear.
  store->Sort();
  store->InsertResults(v);
  EXPECT_FALSE(store->GetIsSorted());
  // InsertResults appends behind the sorted results 2 and 1 without putting the new ones in order,
  // even though ID 10 scores highest.
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{2, 1, 10, 11}));

  store->Sort();
  // Four results become eight; the list being read is also the one that grows, so the append must
  // not depend on its old storage.
  store->Insert(*store);  // a store may append its own results
  EXPECT_FALSE(store->GetIsSorted());
  EXPECT_EQ(store->size(), 8u);

  store->Sort();
  store->SetResults(v);
  EXPECT_FALSE(store->GetIsSorted());
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{10, 11}));

  std::vector<ResItem64> w;
  w.push_back(Item(20, 0.5f));
  store->Sort();
  store->SwapResults(w);
  EXPECT_FALSE(store->GetIsSorted());
  EXPECT_EQ(RecIDs(*store), (std::vector<uint64_t>{20}));
  // The swap hands the former contents, IDs 10 and 11, to the caller's vector.
  EXPECT_EQ(w.size(), 2u);

  store->SetModuleCount(2);
  store->Sort();
  store->clear();
  EXPECT_TRUE(store->empty());
  EXPECT_FALSE(store->GetIsSorted());
  // clear removes the results only; the two merge-data elements set up before it remain.
  EXPECT_EQ(store->GetMaestroSearchResults().size(), 2u);
  EXPECT_EQ(store->GetScoreFromRecID(20), -1.0f);
}

TEST(ResultsStoreContentsTest, CopyAndInit) {
  StoreRef source(StoreOf({0.2f, 0.7f}));
  source->SetModuleCount(2);
  source->GetMaestroSearchResults()[1].GetFullRes().push_back(FullResItem(3, 0.5f, 0, 4, 1));
  source->Sort();

  // A copy made by hand starts without references, like any new object.
  StoreRef copy(new ResultsStore(*source));
  // The count of a hand-made copy starts at 0, unlike that of a store from Create. This call takes
  // the one reference that the guard releases at the end.
  EXPECT_EQ(copy->AddRefCount(), 1);
  EXPECT_EQ(RecIDs(*copy), (std::vector<uint64_t>{2, 1}));
  EXPECT_TRUE(copy->GetIsSorted());
  ASSERT_EQ(copy->GetMaestroSearchResults().size(), 2u);
  EXPECT_EQ(copy->GetMaestroSearchResults()[1].GetFullRes().size(), 1u);
  EXPECT_EQ(copy->GetScoreFromRecID(1), Item(0, 0.2f).GetScore());

  // Init replaces the results only; the replaced items' edges go with them
  // and do not end up in the source.
  StoreRef target(ResultsStore::Create());
  ResItem64 old_item = ItemWithEdges(5, 0.9f);
  target->push_back(old_item);
  target->SetModuleCount(1);
  // Results and sorted flag come from the source, while the target keeps its single merge-data
  // element and its own reference count.
  target->Init(*source);
  EXPECT_EQ(RecIDs(*target), (std::vector<uint64_t>{2, 1}));
  for (const ResItem64& r : source->GetResults()) EXPECT_TRUE(r.GetWordEdges().empty());
  EXPECT_TRUE(target->GetIsSorted());
  EXPECT_EQ(target->GetMaestroSearchResults().size(), 1u);
  EXPECT_EQ(target->GetScoreFromRecID(2), Item(0, 0.7f).GetScore());
  EXPECT_EQ(target->AddRefCount(), 2);
  target->Release();
}

TEST(ResultsStoreMergeTest, MergeAppendsResultsAndOneMergeDataElement) {
  StoreRef into(StoreOf({0.5f}));
  into->SetModuleCount(2);
  into->GetMaestroSearchResults()[1].GetFullRes().push_back(FullResItem(1, 0.5f, 0, 4, 1));
  into->Sort();

  StoreRef from(StoreOf({0.9f, 0.1f}));
  from->SetModuleCount(2);
  from->GetMaestroSearchResults()[0].GetFullRes().push_back(FullResItem(7, 0.5f, 0, 4, 1));
  from->GetMaestroSearchResults()[1].GetFullRes().push_back(FullResItem(8, 0.5f, 0, 4, 1));
  from->GetMaestroSearchResults()[1].GetFullRes().push_back(FullResItem(9, 0.5f, 0, 4, 1));

  // Merge appends all results of the other store, but of its merge data just the element with the
  // given index. Entries 8 and 9 follow the existing entry 1, and entry 7 of element 0 stays
  // behind.
  into->Merge(from.get(), 1);
  EXPECT_EQ(into->size(), 3u);
  EXPECT_FALSE(into->GetIsSorted());
  const std::vector<FullResItem>& merged = into->GetMaestroSearchResults()[1].GetFullRes();
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[1].GetRWIndex(), 8u);
  EXPECT_EQ(merged[2].GetRWIndex(), 9u);
  EXPECT_TRUE(into->GetMaestroSearchResults()[0].GetFullRes().empty());

  StoreRef small(ResultsStore::Create());
  small->SetModuleCount(1);
  try {
    into->Merge(small.get(), 1);
    FAIL() << "merge-data element beyond the other store";
  } catch (const BaseException& e) {
    // Element 1 must exist in both stores; a missing one on either side raises an exception.
    EXPECT_EQ(e.GetErrorId(), 8);
  }
  EXPECT_THROW(small->Merge(into.get(), 1), BaseException);
  EXPECT_EQ(into->size(), 3u);

  into->Sort();
  into->MergeResults(small.get());  // nothing to add: stays sorted
  EXPECT_TRUE(into->GetIsSorted());
  // A null store is ignored. The following call then adds the two results of `from` once more,
  // which takes the size from 3 to 5.
  into->MergeResults(nullptr);
  into->MergeResults(from.get());
  EXPECT_EQ(into->size(), 5u);
  EXPECT_FALSE(into->GetIsSorted());
}

struct MergeCase {
  const char* name;
  std::vector<std::vector<float>> stores;
  int32_t maxResults;
  std::vector<uint64_t> expected;  // store index * 100 + position in it
};

TEST(ResultsStoreMergeTest, MergeSortedStores) {
  // Only ties with the very best score may exceed the limit: with three results at 1.0 and a limit
  // of 2, all three are returned. A tie further down is cut, and the earlier store wins. A limit
  // of 0 returns nothing, whatever the ties.
  const MergeCase cases[] = {
      {"results tied with the best go beyond the limit",
       {{1.0f, 1.0f, 0.7f}, {1.0f, 0.9f}}, 2, {0, 1, 100}},
      {"interleaved", {{0.9f, 0.8f}, {0.85f}}, 2, {0, 100}},
      {"limit beyond all results", {{0.9f, 0.8f}, {0.85f}}, 10, {0, 100, 1}},
      {"a tie below the best does not pass the limit", {{0.9f, 0.8f}, {0.8f}}, 2, {0, 1}},
      {"empty stores are skipped", {{}, {0.5f}, {}}, 3, {100}},
      {"limit 0", {{0.9f}}, 0, {}},
      {"no stores", {}, 5, {}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ResultsStore*> inputs;
    for (size_t s = 0; s < c.stores.size(); ++s) {
      ResultsStore* store = ResultsStore::Create();
      for (size_t p = 0; p < c.stores[s].size(); ++p) {
        ResItem64 item = Item(s * 100 + p, c.stores[s][p]);
        store->push_back(item);
      }
      // The inputs are handed over already in descending order.
      store->Sort();
      inputs.push_back(store);
    }
    // A null entry at the end of every case checks that such entries are skipped.
    inputs.push_back(nullptr);
    StoreRef merged(ResultsStore::MergeResultsStore(inputs, c.maxResults));
    EXPECT_EQ(RecIDs(*merged), c.expected);
    EXPECT_TRUE(merged->GetIsSorted());
    // Merging does not use up the callers' references, so each input still has to be released
    // here.
    for (ResultsStore* store : inputs) {
      if (store != nullptr) store->Release();
    }
  }
}

TEST(ResultsStoreMergeTest, MergeSortedStoresMovesEdgesAndJoinsMergeData) {
  std::vector<ResultsStore*> inputs;
  for (uint64_t s = 0; s < 3; ++s) {
    ResultsStore* store = ResultsStore::Create();
    for (uint64_t p = 1; p <= 3; ++p) {
      // The stores interleave: the first scores 0.9, 0.8, 0.7, the second 0.89, 0.79, 0.69 and the
      // third 0.88, 0.78, 0.68. The best four are therefore IDs 1, 11, 21 and 2.
      ResItem64 item = ItemWithEdges(s * 10 + p, 1.0f - 0.1f * p - 0.01f * s);
      store->push_back(item);
    }
    store->Sort();
    if (s != 1) {  // the middle store has no merge-data element
      store->SetModuleCount(1);
      store->GetMaestroSearchResults()[0].GetFullRes().push_back(
          FullResItem(static_cast<uint32_t>(s), 0.5f, 0, 4, 1));
    }
    inputs.push_back(store);
  }

  ResultsStore* merged = ResultsStore::MergeResultsStore(inputs, 4);
  EXPECT_EQ(RecIDs(*merged), (std::vector<uint64_t>{1, 11, 21, 2}));
  ExpectOwnEdges(*merged);
  for (ResultsStore* store : inputs) {
    EXPECT_EQ(store->size(), 3u);  // inputs keep their results ...
  }
  EXPECT_TRUE(inputs[0]->GetResults()[0].GetWordEdges().empty());  // ... not their edges
  // The third result of the first store was not among the best four, so its edges were left in
  // place.
  EXPECT_FALSE(inputs[0]->GetResults()[2].GetWordEdges().empty());

  ASSERT_EQ(merged->GetMaestroSearchResults().size(), 1u);
  const std::vector<FullResItem>& data = merged->GetMaestroSearchResults()[0].GetFullRes();
  // The elements of the first and third store are joined into one, in input order, and the store
  // without an element adds nothing.
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].GetRWIndex(), 0u);
  EXPECT_EQ(data[1].GetRWIndex(), 2u);

  EXPECT_EQ(merged->Release(), 0);  // one reference, held by the caller
  for (ResultsStore* store : inputs) EXPECT_EQ(store->Release(), 0);
}

TEST(ResultsStoreMergeTest, NegativeLimitIsRefused) {
  try {
    // The limit is checked even though there are no stores to merge.
    ResultsStore::MergeResultsStore({}, -1);
    FAIL() << "negative maxResults accepted";
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 1);
  }
}

TEST(ResultsStoreOutputTest, PrintListsRankScoreAndRecID) {
  StoreRef store(ResultsStore::Create());
  ResItem64 a = RawItem(42, 25000);
  ResItem64 b = RawItem(18446744073709551615ull, 50000);
  store->push_back(a);
  store->push_back(b);

  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Print follows storage order and does not sort: rank 1 goes to the first item although the
  // second scores higher. The second ID is the largest unsigned 64-bit value and would show up as
  // -1 if printed as signed.
  store->Print(f);
  // The file position must go back to the start, both to read the text and to switch from writing
  // to reading.
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) text += buf;
  std::fclose(f);
  EXPECT_EQ(text,
            " The results are:\n"
            " rank = 1 score = 0.500000 recID = 42\n"
            " rank = 2 score = 1.000000 recID = 18446744073709551615\n");
}

TEST(ResultsStoreLifetimeTest, CreateHoldsOneReference) {
  ResultsStore* store = ResultsStore::Create();
  // Both calls return the count after the change. A Release that returns 0 has destroyed the
  // store, so the pointer must not be used afterwards.
  EXPECT_EQ(store->AddRefCount(), 2);
  EXPECT_EQ(store->Release(), 1);
  EXPECT_EQ(store->Release(), 0);
}

// References taken and given back on several threads: exactly one Release
// reaches zero and destroys the store (the sanitizer builds catch a second
// destruction or a leak).
TEST(ResultsStoreLifetimeTest, ReferencesAcrossThreadsReleaseOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int trial = 0; trial < 20; ++trial) {
    ResultsStore* store = ResultsStore::Create();
    ResItem64 item = ItemWithEdges(3, 0.5f);
    store->push_back(item);
    // These references are taken before any thread runs. If each thread took its own, the
    // creator's Release below could destroy the store first.
    for (int t = 0; t < kThreads; ++t) store->AddRefCount();  // one per thread
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([store, &zeros] {
        for (int i = 0; i < kRounds; ++i) {
          store->AddRefCount();
          // The thread still holds its own reference here, so this Release must never reach zero;
          // if it did, the extra count would make the final check fail.
          if (store->Release() <= 0) ++zeros;
        }
        if (store->Release() == 0) ++zeros;  // the thread's own reference
      });
    }
    // The creator lets go while the threads may still be running, so the last Release can fall to
    // any of them.
    if (store->Release() == 0) ++zeros;  // the creator's reference
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(zeros.load(), 1);
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
