/*
 * Exercises a reference-counted query object: its words, per-field target weights and masks, field
 * groups, identifier, copying, and the check made before a search. A query can also hold a results
 * store to merge with and a set of filtering records, both shared by reference count. Many tests
 * therefore compare counts before and after a call to see who holds what. Clone and assignment are
 * tested side by side because they treat the merge settings differently. Setters may accept values
 * that cannot be searched with; CheckSearchable is the step that refuses them.
 */
#include "pelk/sorv2/query/sorv_query.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pelk/sorv2/query/filtering_records.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk {
namespace {

using Sorv2::eStrType;
using Sorv2::PelkFilteringRecords;
using Sorv2::ResultsStore;

// Holds one reference to a query and gives it back at the end of a test.
class QueryRef {
 public:
  explicit QueryRef(SorvQuery* q) : m_query(q) {}
  // There is no null check, so the guard must be given a real query.
  ~QueryRef() { m_query->Release(); }
  QueryRef(const QueryRef&) = delete;
  QueryRef& operator=(const QueryRef&) = delete;
  SorvQuery* operator->() const { return m_query; }
  SorvQuery& operator*() const { return *m_query; }
  SorvQuery* get() const { return m_query; }

 private:
  SorvQuery* m_query;
};

// The number of references `store` has, read by taking and giving back one.
int32_t RefsOf(ResultsStore* store) {
  // AddRefCount returns the count including the reference just taken, so a store with 2 references
  // answers 3 and the result is 2. The store needs at least one reference beforehand; otherwise
  // the Release below would destroy it.
  const int32_t n = store->AddRefCount() - 1;
  store->Release();
  return n;
}

// The caller receives one reference. The weights add up to a norm of 3.5, and the word count of 3
// decides how many table entries the target setters read in the tests below.
SorvQuery* ThreeWordQuery() {
  SorvQuery* q = SorvQuery::Create(eQueryTypeBoth);
  q->InsertQueryWord(u"anna", 1.0f, Sorv2::eStrText, 1, 0);
  q->InsertQueryWord(u"berlin", 2.0f, Sorv2::eStrNotGiven, 2, 0);
  q->InsertQueryWord(u"1234", 0.5f, Sorv2::eStrDigits, 0, 0);
  return q;
}

TEST(SorvQueryWordsTest, InsertReturnsGroupAndRejectsEmptyOrWeightless) {
  QueryRef q(SorvQuery::Create(eQueryTypeQuery));
  struct Rejected {
    std::u16string word;
    float weight;
  };
  // NaN is neither above nor below zero, so a plain test for weight <= 0 would let it through. The
  // group argument is 5, which makes the returned 0 a clear sign of refusal.
  for (const Rejected& r : {Rejected{u"word", 0.0f}, Rejected{u"word", -1.0f},
                            Rejected{u"", 1.0f},
                            Rejected{u"word", std::numeric_limits<float>::quiet_NaN()}}) {
    EXPECT_EQ(q->InsertQueryWord(r.word, r.weight, Sorv2::eStrText, 1, 5), 0u);
  }
  EXPECT_EQ(q->GetQueryWordsCount(), 0u);
  EXPECT_EQ(q->GetQuerySize(), 0u);

  // Without a group of its own (last argument 0) a word is put into group 1; a given group such as
  // 7 is returned unchanged.
  EXPECT_EQ(q->InsertQueryWord(u"a", 1.0f, Sorv2::eStrText, 0, 0), 1u);
  EXPECT_EQ(q->InsertQueryWord(u"b", 1.0f, Sorv2::eStrText, 0, 0), 1u);
  EXPECT_EQ(q->InsertQueryWord(u"c", 1.0f, Sorv2::eStrText, 0, 7), 7u);
  EXPECT_EQ(q->InsertQueryWord(u"d", 1.0f, Sorv2::eStrText, 0, 0), 1u);
  // Words without a given group answer with their position counted from 1, and the word inserted
  // with group 7 answers 7. Past the end the answer is 65535.
  EXPECT_EQ(q->GetQryCnt(0), 1);
  EXPECT_EQ(q->GetQryCnt(1), 2);
  EXPECT_EQ(q->GetQryCnt(2), 7);
  EXPECT_EQ(q->GetQryCnt(3), 4);  // its own position, whatever came before
  EXPECT_EQ(q->GetQryCnt(4), 65535);
  EXPECT_EQ(q->GetQuerySize(), 4u);
  EXPECT_EQ(q->GetVirtualQuerySize(), 4u);
}

TEST(SorvQueryWordsTest, ReadingWordsAndPastTheEnd) {
  QueryRef q(ThreeWordQuery());
  std::u16string word = u"unchanged";
  float weight = -3.0f;
  eStrType type = Sorv2::eStrOther;
  uint16_t field = 99;
  // The return value is true when there is no such word, and false when one was read. Past the end
  // the output arguments keep what the caller had put in them.
  EXPECT_TRUE(q->GetQueryItem(3, word, weight, type, field));
  EXPECT_EQ(word, u"unchanged");
  EXPECT_EQ(weight, -3.0f);
  EXPECT_EQ(type, Sorv2::eStrOther);
  EXPECT_EQ(field, 99);

  EXPECT_FALSE(q->GetQueryItem(1, word, weight, type, field));
  EXPECT_EQ(word, u"berlin");
  EXPECT_EQ(weight, 2.0f);
  EXPECT_EQ(type, Sorv2::eStrNotGiven);
  EXPECT_EQ(field, 2);

  EXPECT_EQ(q->GetQueryFieldID(0), 1);
  // Index 3 is one past the last word; these single-value getters answer 0 there instead of
  // raising an error.
  EXPECT_EQ(q->GetQueryFieldID(3), 0);
  EXPECT_EQ(q->GetWordLen(1), 6);
  EXPECT_EQ(q->GetWordLen(3), 0);
  EXPECT_EQ(q->GetQueryStringType(2), Sorv2::eStrDigits);
  EXPECT_EQ(q->GetQueryNorm(), 3.5f);
  // A weight of 0 is allowed when changing a word, although inserting one with it is refused. The
  // norm follows at once: 1.0 + 0.0 + 0.5 = 1.5.
  q->SetQueryWordWeight(1, 0.0f);
  EXPECT_EQ(q->GetQueryWordWeight(1), 0.0f);
  EXPECT_EQ(q->GetQueryNorm(), 1.5f);

  const QueryGuid guid = q->GetQueryGuid();
  q->CleanQueryWords();
  EXPECT_EQ(q->GetQueryWordsCount(), 0u);
  EXPECT_EQ(q->GetQuerySize(), 0u);
  EXPECT_EQ(q->GetQueryNorm(), 0.0f);
  // Cleaning empties the words but leaves the identity and type of the query alone, so it can be
  // filled again.
  EXPECT_EQ(q->GetQueryGuid(), guid);
  EXPECT_EQ(q->GetQueryEvaluationType(), eQueryTypeBoth);
}

TEST(SorvQueryTargetTest, TargetWeightsTakeOneEntryPerWord) {
  QueryRef q(ThreeWordQuery());
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Entry 0 and the entries past the word count are never read.
  float in[4] = {kNaN, 0.0f, 0.0f, kNaN};
  // The entries that are read, 1 and 2, are both 0, so no weights come into force and the fields
  // count as 1.0 each. Reading entry 0 or 3 would bring in NaN.
  EXPECT_FALSE(q->SetTargetFieldWeights(in));
  EXPECT_FALSE(q->IsTargetWeightSet());
  EXPECT_EQ(q->GetTargetWeight(0), 3.0f);
  EXPECT_EQ(q->GetTargetWeight(1), 1.0f);
  EXPECT_EQ(q->GetTargetWeight(2), 1.0f);
  EXPECT_EQ(q->GetTargetWeight(3), 0.0f);
  EXPECT_EQ(q->GetQueryParams().GetTargetWeight(), Sorv2::eDefaultWeightEval);

  in[1] = 0.5f;
  in[2] = 1.5f;
  EXPECT_TRUE(q->SetTargetFieldWeights(in));
  EXPECT_TRUE(q->IsTargetWeightSet());
  // Index 0 stands for no field but answers with a total, here 0.5 + 1.5 = 2.0.
  EXPECT_EQ(q->GetTargetWeight(0), 2.0f);
  EXPECT_EQ(q->GetTargetWeight(1), 0.5f);
  EXPECT_EQ(q->GetTargetWeight(2), 1.5f);
  EXPECT_EQ(q->GetQueryParams().GetTargetWeight(), 3);

  // The caller's buffer needs 1024 entries, since the table is written up to index 1023. Entry 0
  // is left untouched, as the -7 shows.
  std::vector<float> out(1024, -7.0f);
  EXPECT_TRUE(q->GetTargetFieldWeights(out.data()));
  EXPECT_EQ(out[0], -7.0f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 1.5f);
  EXPECT_EQ(out[1023], 0.0f);

  // 1024 is the first index past the table; larger ones must give 0 as well and not be used to
  // address it.
  for (uint32_t field : {1024u, 1025u, 65535u, 4000000000u}) {
    EXPECT_EQ(q->GetTargetWeight(field), 0.0f) << field;
  }

  // Weights that cancel out count as none.
  in[1] = 0.5f;
  in[2] = -0.5f;
  // The sum decides: 0.5 - 0.5 = 0, so these weights are refused although neither is zero, and the
  // entries return to 1.0.
  EXPECT_FALSE(q->SetTargetFieldWeights(in));
  EXPECT_EQ(q->GetTargetWeight(1), 1.0f);
}

TEST(SorvQueryTargetTest, TargetWeightsOfAQueryWithoutWords) {
  QueryRef q(SorvQuery::Create(eQueryTypeBoth));
  const float in[2] = {5.0f, 5.0f};
  // With no words no entry is read, so the two values of 5 have no effect, and the fields answer 0
  // instead of 1.0.
  EXPECT_FALSE(q->SetTargetFieldWeights(in));
  EXPECT_EQ(q->GetTargetWeight(0), 0.0f);
  EXPECT_EQ(q->GetTargetWeight(1), 0.0f);
}

TEST(SorvQueryTargetTest, TargetMasksAreClampedHundredths) {
  QueryRef q(ThreeWordQuery());
  const int16_t masks[4] = {0, 250, -250, 40};  // entry 3 lies past the words
  EXPECT_TRUE(q->SetTargetFieldMasks(masks));
  EXPECT_TRUE(q->IsTargetMaskSet());
  // Masks are limited to the range from -100 to 100 and read as hundredths: 250 becomes 100, or
  // 1.0, and -250 becomes -100, or -1.0.
  EXPECT_EQ(q->GetTargetFieldMask(1), 100);
  EXPECT_EQ(q->GetTargetFieldMask(2), -100);
  EXPECT_EQ(q->GetTargetFieldMask(3), 0);
  EXPECT_EQ(q->GetTargetMask(1), 1.0f);
  EXPECT_EQ(q->GetTargetMask(2), -1.0f);
  EXPECT_EQ(q->GetTargetFieldMask(1024), 0);
  EXPECT_EQ(q->GetTargetMask(1024), 0.0f);
  EXPECT_EQ(q->GetTargetMask(70000), 0.0f);

  const int16_t half[3] = {0, 0, 50};
  EXPECT_TRUE(q->SetTargetFieldMasks(half));
  // Each call replaces the whole table, so field 1 loses the 100 it had before.
  EXPECT_EQ(q->GetTargetFieldMask(1), 0);
  EXPECT_EQ(q->GetTargetMask(2), 0.5f);

  // Entry 0 is kept but not handed out.
  const int16_t first_only[3] = {30, 0, 0};
  // Unlike with the weights, entry 0 is read here, and on its own it is enough to bring the masks
  // into force.
  EXPECT_TRUE(q->SetTargetFieldMasks(first_only));
  EXPECT_EQ(q->GetTargetFieldMask(0), 30);
  std::vector<int16_t> out(1024, -9);
  EXPECT_TRUE(q->GetTargetFieldMasks(out.data()));
  EXPECT_EQ(out[0], -9);
  EXPECT_EQ(out[1], 0);

  const int16_t none[3] = {0, 0, 0};
  EXPECT_FALSE(q->SetTargetFieldMasks(none));
  EXPECT_FALSE(q->IsTargetMaskSet());
  // Masks that are all zero switch the table off and also clear the 30 left in entry 0.
  EXPECT_EQ(q->GetTargetFieldMask(0), 0);
}

TEST(SorvQueryMergeTest, SetupMergeParamsHoldsOneReference) {
  QueryRef q(ThreeWordQuery());
  ResultsStore* store = ResultsStore::Create();
  try {
    q->SetupMergeParams(nullptr, Sorv2::eMergeOpWithin, 0.5f);
    FAIL() << "null merge result accepted";
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 1);
    EXPECT_EQ(e.GetErrorArg(), "pMergeResult must not be NULL");
  }
  // The refused call changed nothing: there is no store, no operation, and the threshold still has
  // its initial 1.0.
  EXPECT_EQ(q->GetMergeResult(), nullptr);
  EXPECT_EQ(q->GetMergeOp(), Sorv2::eMergeOpNone);
  EXPECT_EQ(q->GetMergeThreshold(), 1.0f);

  q->SetupMergeParams(store, Sorv2::eMergeOpWithin, 0.4f);
  // The query takes a reference of its own beside the one held by the test.
  EXPECT_EQ(RefsOf(store), 2);
  EXPECT_EQ(q->GetMergeResult(), store);
  EXPECT_EQ(q->GetMergeOp(), Sorv2::eMergeOpWithin);
  EXPECT_EQ(q->GetMergeThreshold(), 0.4f);

  // Handing in the store already held, whose only reference the query
  // holds, must not destroy it.
  EXPECT_EQ(store->Release(), 1);
  // The new reference has to be taken before the old one is given back. In the opposite order the
  // count would drop from 1 to 0 and destroy the store that is being set.
  q->SetupMergeParams(store, Sorv2::eMergeOpBelow, 0.6f);
  EXPECT_EQ(RefsOf(store), 1);
  EXPECT_EQ(q->GetMergeOp(), Sorv2::eMergeOpBelow);

  ResultsStore* other = ResultsStore::Create();
  // This extra reference keeps the first store alive once the query lets go of it, so that its
  // count can still be read.
  store->AddRefCount();
  q->SetupMergeParams(other, Sorv2::eMergeOpWithin, 0.5f);
  EXPECT_EQ(RefsOf(store), 1);  // the query gave its reference back
  EXPECT_EQ(RefsOf(other), 2);
  EXPECT_EQ(store->Release(), 0);
  EXPECT_EQ(other->Release(), 1);  // the query's reference goes with the query
}

TEST(SorvQueryMergeTest, FilteringRecordsAreShared) {
  QueryRef q(ThreeWordQuery());
  PelkFilteringRecords* f = PelkFilteringRecords::Create({});
  q->SetPelkFilteringRecords(f);
  EXPECT_EQ(f->GetRefCount(), 2);
  // From here on the query holds the only reference, and the pointer stays usable just as long as
  // the query keeps the set.
  f->Release();
  q->SetPelkFilteringRecords(f);  // the same set again survives
  EXPECT_EQ(f->GetRefCount(), 1);
  EXPECT_EQ(q->GetPelkFilteringRecords(), f);
  q->SetPelkFilteringRecords(nullptr);  // releases, and so destroys, the set
  EXPECT_EQ(q->GetPelkFilteringRecords(), nullptr);
}

TEST(SorvQueryCopyTest, CloneKeepsTheQueryButNotTheMerge) {
  QueryRef q(ThreeWordQuery());
  ResultsStore* store = ResultsStore::Create();
  PelkFilteringRecords* f = PelkFilteringRecords::Create({});
  q->SetupMergeParams(store, Sorv2::eMergeOpWithin, 0.4f);
  q->SetPelkFilteringRecords(f);
  q->SetStoreMergeData(true);
  q->SetAutoQuerySplitting(false);
  q->GetQueryParams().SetMaximumResults(17);
  const int16_t masks[3] = {0, 20, 0};
  q->SetTargetFieldMasks(masks);
  const float weights[3] = {0.0f, 0.0f, 0.0f};  // not in force: entries 1.0
  // All weights are zero, so the source holds entries of 1.0 that are not in force; the clone is
  // checked for how it treats such a table.
  q->SetTargetFieldWeights(weights);

  QueryRef c(q->Clone());
  // The clone starts with a count of its own but carries the same identifier, so the identifier
  // alone does not tell the two apart.
  EXPECT_EQ(c->GetRefCount(), 1);
  EXPECT_EQ(c->GetQueryGuid(), q->GetQueryGuid());
  EXPECT_EQ(c->GetQueryWordsCount(), 3u);
  EXPECT_EQ(c->GetQryCnt(2), 3);
  EXPECT_EQ(c->GetQueryFieldID(1), 2);
  EXPECT_EQ(c->GetQueryNorm(), 3.5f);
  EXPECT_EQ(c->GetQueryEvaluationType(), eQueryTypeBoth);
  EXPECT_EQ(c->GetQueryParams().GetMaximumResults(), 17u);
  EXPECT_TRUE(c->GetStoreMergeData());
  EXPECT_FALSE(c->GetAutoQuerySplitting());
  EXPECT_EQ(c->GetPelkFilteringRecords(), f);
  // The filtering records are shared, not duplicated: the test, the source and the clone hold one
  // reference each.
  EXPECT_EQ(f->GetRefCount(), 3);
  EXPECT_EQ(c->GetMergeResult(), nullptr);
  EXPECT_EQ(c->GetMergeOp(), Sorv2::eMergeOpNone);
  EXPECT_EQ(c->GetMergeThreshold(), 1.0f);
  // The merge store is left out of the clone, so only the test and the source hold it, and the
  // clone's operation and threshold are back at their initial values.
  EXPECT_EQ(RefsOf(store), 2);
  EXPECT_TRUE(c->IsTargetMaskSet());
  EXPECT_EQ(c->GetTargetFieldMask(1), 20);
  EXPECT_FALSE(c->IsTargetWeightSet());
  EXPECT_EQ(c->GetTargetWeight(1), 0.0f);  // a table not in force starts zeroed
  EXPECT_EQ(c->GetTargetWeight(0), 0.0f);

  // Changing the clone leaves the source alone.
  c->SetQueryWordWeight(0, 0.0f);
  // The clone has words of its own, so setting one of its weights to 0 does not reach the source.
  EXPECT_EQ(q->GetQueryWordWeight(0), 1.0f);

  // Create with an existing query as its argument also copies, including the identifier, whereas
  // Create with a query type draws a new one.
  QueryRef from_type(SorvQuery::Create(*q));
  EXPECT_EQ(from_type->GetQueryGuid(), q->GetQueryGuid());

  store->Release();
  f->Release();
}

TEST(SorvQueryCopyTest, AssignmentCopiesEverythingAndSwapsReferences) {
  QueryRef source(ThreeWordQuery());
  ResultsStore* kept = ResultsStore::Create();
  PelkFilteringRecords* f = PelkFilteringRecords::Create({});
  source->SetupMergeParams(kept, Sorv2::eMergeOpBelow, 0.3f);
  source->SetPelkFilteringRecords(f);
  const float weights[3] = {0.0f, 0.25f, 0.0f};
  source->SetTargetFieldWeights(weights);

  QueryRef target(SorvQuery::Create(eQueryTypeTarget));
  ResultsStore* dropped = ResultsStore::Create();
  target->SetupMergeParams(dropped, Sorv2::eMergeOpWithin, 0.9f);
  // The second reference gives the target a different count from the source, which makes it
  // visible if assignment overwrote it.
  target->AddRefCount();

  *target = *source;
  EXPECT_EQ(target->GetRefCount(), 2);  // the target keeps its own count
  target->Release();
  EXPECT_EQ(target->GetQueryGuid(), source->GetQueryGuid());
  EXPECT_EQ(target->GetQueryEvaluationType(), eQueryTypeBoth);
  EXPECT_EQ(target->GetQueryWordsCount(), 3u);
  // Assignment takes over the merge store, operation and threshold, which Clone leaves out.
  EXPECT_EQ(target->GetMergeResult(), kept);
  EXPECT_EQ(target->GetMergeOp(), Sorv2::eMergeOpBelow);
  EXPECT_EQ(target->GetMergeThreshold(), 0.3f);
  EXPECT_EQ(target->GetPelkFilteringRecords(), f);
  EXPECT_TRUE(target->IsTargetWeightSet());
  EXPECT_EQ(target->GetTargetWeight(1), 0.25f);
  // Test, source and target each hold one reference, while the target's former store is back to
  // the test's reference alone.
  EXPECT_EQ(RefsOf(kept), 3);
  EXPECT_EQ(f->GetRefCount(), 3);
  EXPECT_EQ(RefsOf(dropped), 1);

  *target = *target;
  // Assigning a query to itself must neither lose nor add a reference.
  EXPECT_EQ(RefsOf(kept), 3);

  dropped->Release();
  kept->Release();
  f->Release();
}

TEST(SorvQueryFieldGroupTest, GroupsPairFieldsAndTravelWithCopies) {
  QueryRef q(ThreeWordQuery());
  EXPECT_FALSE(q->InOneFieldGroup(1, 2));  // none by default
  q->SetFieldGroup(1, 5);
  q->SetFieldGroup(2, 5);
  // Field 7 is in a group, but in another one than fields 1 and 2, so it pairs with neither.
  q->SetFieldGroup(7, 6);
  q->SetFieldGroup(900, 0);  // no group: nothing to hold
  EXPECT_TRUE(q->InOneFieldGroup(1, 2));
  EXPECT_TRUE(q->InOneFieldGroup(2, 1));
  EXPECT_FALSE(q->InOneFieldGroup(1, 7));
  // Both fields have group 0. Comparing the numbers alone would pair them, so 0 has to be treated
  // as no group.
  EXPECT_FALSE(q->InOneFieldGroup(3, 4));     // two fields outside every group
  EXPECT_FALSE(q->InOneFieldGroup(1, 60000));  // past the table
  EXPECT_EQ(q->GetFieldGroup(900), 0);

  QueryRef c(q->Clone());
  EXPECT_TRUE(c->InOneFieldGroup(1, 2));
  QueryRef t(SorvQuery::Create(eQueryTypeBoth));
  *t = *q;
  EXPECT_EQ(t->GetFieldGroup(7), 6);
}

// XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX with upper-case hexadecimal digits
// and Y one of 8, 9, A, B.
bool IsVersion4Text(const std::string& text) {
  // The length is checked first, so the fixed positions read below always exist.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  // Position 14 holds the version digit and position 19 the variant; the loop has already made
  // sure that both are hexadecimal digits.
  return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(SorvQueryGuidTest, RandomVersion4PerQueryInStandardText) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    QueryRef q(SorvQuery::Create(eQueryTypeBoth));
    const std::string text = q->GetQueryGuidString();
    EXPECT_TRUE(IsVersion4Text(text)) << text;
    seen.insert(text);
  }
  // A set drops repeated texts, so a size of 50 means that no identifier came up twice.
  EXPECT_EQ(seen.size(), 50u);
}

// The temporary guard lives until the end of the full expression, so the returned string is
// complete before the query is released.
std::string NewQueryGuidText() { return QueryRef(SorvQuery::Create(eQueryTypeBoth))->GetQueryGuidString(); }

// Each thread draws from a generator of its own: two threads, or a process
// and the child it forked, must not repeat each other's identifiers.
TEST(SorvQueryGuidTest, ThreadsAndForkedChildrenDrawIdentifiersOfTheirOwn) {
  std::vector<std::string> first(2), second(2);
  // Each thread writes to a vector of its own, and the vectors are read only after both joins, so
  // no lock is needed.
  std::thread a([&] { first = {NewQueryGuidText(), NewQueryGuidText()}; });
  std::thread b([&] { second = {NewQueryGuidText(), NewQueryGuidText()}; });
  a.join();
  b.join();
  EXPECT_EQ(std::set<std::string>({first[0], first[1], second[0], second[1]}).size(), 4u);

  NewQueryGuidText();  // this thread's generator is seeded before the fork
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child sends its identifier through the pipe and leaves with _exit, which skips the exit
  // handlers and stream flushing it inherited from the test process.
  if (child == 0) {
    const std::string text = NewQueryGuidText();
    const bool written = write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  // The parent closes its writing end before reading. Otherwise a child that died without writing
  // would leave the read waiting forever instead of ending it.
  close(pipeEnds[1]);
  const std::string parentText = NewQueryGuidText();
  // The buffer is filled with spaces, so a read that falls short leaves text that does not pass
  // the format check.
  std::string childText(36, ' ');
  EXPECT_EQ(read(pipeEnds[0], childText.data(), childText.size()), 36);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(IsVersion4Text(childText)) << childText;
  EXPECT_NE(childText, parentText);
}

TEST(SorvQueryGuidTest, TextFormPadsEveryField) {
  QueryGuid guid;
  guid.Data1 = 0x12AB;
  guid.Data2 = 0xC;
  guid.Data3 = 0x4DEF;
  const uint8_t tail[8] = {0x80, 0x01, 0x00, 0x0A, 0xFF, 0x10, 0x00, 0x05};
  // The first two bytes form the fourth group, 8001, and the other six the last one. Zero bytes
  // and small values such as 0x0A must keep both digits, or the groups would shift.
  for (int i = 0; i < 8; ++i) guid.Data4[i] = tail[i];
  EXPECT_EQ(guid.ToString(), "000012AB-000C-4DEF-8001-000AFF100005");
}

TEST(SorvQuerySearchableTest, InvalidArgumentsRaiseError1) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(SorvQuery&);
  };
  const Case cases[] = {
      {"NaN word weight", [](SorvQuery& q) { q.SetQueryWordWeight(1, std::nanf("")); }},
      {"negative word weight", [](SorvQuery& q) { q.SetQueryWordWeight(0, -0.5f); }},
      {"infinite word weight",
       [](SorvQuery& q) { q.SetQueryWordWeight(2, std::numeric_limits<float>::infinity()); }},
      {"NaN threshold", [](SorvQuery& q) { q.GetQueryParams().SetMinThreshold(std::nan("")); }},
      {"NaN index threshold",
       [](SorvQuery& q) { q.GetQueryParams().SetMinACEThreshold(std::nanf("")); }},
      {"search type 99",
       [](SorvQuery& q) { q.GetQueryParams().SetSearchType(Sorv2::eDatabaseSearchType{99}); }},
      {"search type -1",
       [](SorvQuery& q) { q.GetQueryParams().SetSearchType(Sorv2::eDatabaseSearchType{-1}); }},
      {"1025 words",
       [](SorvQuery& q) {
         // The query starts with three words, so 1022 more make 1025, one above the limit.
         for (int i = 0; i < 1022; ++i) q.InsertQueryWord(u"w", 1.0f, Sorv2::eStrText, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    QueryRef q(ThreeWordQuery());
    // The query must pass before it is spoiled, so that a later exception can come only from the
    // spoiled value.
    q->CheckSearchable();
    c.spoil(*q);
    try {
      q->CheckSearchable();
      // ADD_FAILURE records the error and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.what << " accepted";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), 1) << c.what;
      EXPECT_FALSE(e.GetErrorArg().empty()) << c.what;
    }
  }
  // The limits themselves are fine: 1024 words, weight 0, search type 2.
  QueryRef q(ThreeWordQuery());
  // Three words and 1021 more make exactly 1024, the largest number accepted.
  for (int i = 0; i < 1021; ++i) q->InsertQueryWord(u"w", 1.0f, Sorv2::eStrText, 0, 0);
  q->SetQueryWordWeight(0, 0.0f);
  q->GetQueryParams().SetSearchType(Sorv2::eDatabaseSearchType{2});
  EXPECT_NO_THROW(q->CheckSearchable());
}

}  // namespace
}  // namespace Pelk
