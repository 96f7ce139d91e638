/*
 * Tests the host-facing Database, Query and Results classes from building a query to reopening a
 * saved file. Tests that look for stored records add them, call Finish and only then search; hits
 * come back ranked, with the record id, a score and the matched words. Bad options, fields and
 * paths are checked through the error code that CodeOf extracts from a call. Most searches share
 * the small table of people below, whose near-identical surnames and repeated town give misspelt,
 * tied and swapped-field cases.
 */
#include "pelk/sorv2/host/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/database_test_util.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"
#include "storage/test_bytes.h"

namespace Pelk::Sorv2::Host {
namespace {

using Pelk::Sorv2::testing::CodeOf;

struct Person {
  uint64_t id;
  const char* given;
  const char* surname;
  const char* town;
};

// Holds 13 words in all, counting repeats: five given names, as "Anna Lena" is two words, four
// surnames and four towns. Tests rely on that count, on Berlin appearing twice and on each field
// number, so a changed row changes their expected values.
constexpr Person kPeople[] = {
    {101, "Anna", "Meier", "Berlin"},
    {102, "Hans", "Mueller", "Hamburg"},
    {103, "Anna Lena", "Maier", "Bremen"},
    {104, "Peter", "Schmidt", "Berlin"},
};

void AddPeople(Database& db) {
  for (const Person& p : kPeople) db.AddRecord(p.id, {{1, p.given}, {2, p.surname}, {3, p.town}});
}

// Keeps the order of the hits, so a caller can compare the ranking as well as the set of records.
std::vector<uint64_t> Ids(const Results& results) {
  std::vector<uint64_t> ids;
  for (const Hit& hit : results) ids.push_back(hit.record_id);
  return ids;
}

TEST(HostQueryOptions, DefaultsAreTheToolsSearchDefaults) {
  Query query;
  query.AddField(2, "Mueler").AddText("HAMBURG");
  // Words are folded to lower case as they are listed here, and AddText gives its word field 0,
  // meaning no particular field.
  EXPECT_EQ(query.words(), (std::vector<QueryWord>{{2, u"mueler"}, {0, u"hamburg"}}));

  Ref<SorvQuery> library = query.ToLibraryQuery();
  const QueryParameters& p = library->GetQueryParams();
  EXPECT_EQ(p.GetMaximumResults(), 10u);
  EXPECT_DOUBLE_EQ(p.GetMinThreshold(), 0.25);
  EXPECT_EQ(p.GetSearchType(), 2);
  EXPECT_EQ(p.GetMinStrOvrlpThreshold(), 80);
  EXPECT_EQ(p.GetMinStrOvrlpNumericalThreshold(), 80);
  EXPECT_FLOAT_EQ(p.GetMinACEThreshold(), 0.7f);
  EXPECT_EQ(p.GetMaxACEResults(), 5000u);
  EXPECT_EQ(p.GetTargetWeight(), 1);
  EXPECT_EQ(library->GetQueryEvaluationType(), eQueryTypeQueryFirst);
  EXPECT_FALSE(library->GetAutoQuerySplitting());
  EXPECT_TRUE(p.GetShortWordMatching());
  ASSERT_EQ(library->GetQueryWordsCount(), 2u);
  EXPECT_EQ(library->GetQueryFieldID(0), 2);
  EXPECT_EQ(library->GetQryCnt(1), 2);  // group = 1-based position

  query.options().field_matching = FieldMatching::kAnyField;
  query.options().splitting = Splitting::kRareFirst;
  library = query.ToLibraryQuery();
  // The first word was added for field 2, yet now goes out with field 0: options are applied at
  // conversion, so changing them after adding words still takes effect.
  EXPECT_EQ(library->GetQueryFieldID(0), 0);
  EXPECT_TRUE(library->GetAutoQuerySplitting());
}

TEST(HostQueryOptions, OutOfRangeOptionsRaiseOne) {
  struct Bad {
    const char* what;
    void (*spoil)(QueryOptions&);
  } cases[] = {
      {"top 0", [](QueryOptions& o) { o.top = 0; }},
      {"threshold -0.1", [](QueryOptions& o) { o.threshold = -0.1; }},
      {"threshold 1.5", [](QueryOptions& o) { o.threshold = 1.5; }},
      {"ace_threshold 2", [](QueryOptions& o) { o.ace_threshold = 2; }},
      {"string_threshold 101", [](QueryOptions& o) { o.string_threshold = 101; }},
  };
  for (const auto& c : cases) {
    // Starts from fresh defaults for every row, so exactly one option is out of range and the
    // error can be traced to it.
    QueryOptions options;
    c.spoil(options);
    Query query(options);
    query.AddText("anna");
    EXPECT_EQ(CodeOf([&] { query.ToLibraryQuery(); }), eErrInvalidArgument) << c.what;
    Database db = Database::InMemory();
    // Search has to refuse the same options as the direct conversion, even on a database without
    // records.
    EXPECT_EQ(CodeOf([&] { db.Search(query); }), eErrInvalidArgument) << c.what;
  }
  // One above 65535, the largest 16-bit value; AddField refuses it at once, before any conversion
  // or search.
  EXPECT_EQ(CodeOf([] { Query().AddField(65536, "x"); }), eErrInvalidArgument);
}

TEST(HostDatabase, FindsAMisspeltRecordAndNamesTheMatchedWords) {
  Database db = Database::InMemory();
  AddPeople(db);
  db.Finish();
  EXPECT_EQ(db.record_count(), 4u);
  // Counts occurrences, not distinct words: "anna" and "berlin" each count twice, otherwise this
  // would be 11.
  EXPECT_EQ(db.word_count(), 13u);

  // "mueler" lost a letter; "Anna Lena" puts "lena" second in field 1.
  const Results results = db.Search(Query().AddField(2, "mueler").AddField(3, "Hamburg"));
  ASSERT_FALSE(results.empty());
  const Hit best = results[0];
  EXPECT_EQ(best.record_id, 102u);
  EXPECT_GT(best.score, 0.25f);
  ASSERT_EQ(best.matched.size(), 2u);
  // Positions count from 0: query word 0 is "mueler", found as word 0 of field 2. Its score stays
  // below 1 because the spelling differs, while the exact "hamburg" below scores 1.
  EXPECT_EQ(best.matched[0].query_word, 0u);
  EXPECT_EQ(best.matched[0].field_id, 2u);
  EXPECT_EQ(best.matched[0].word_in_field, 0u);
  EXPECT_LT(best.matched[0].score, 1.0f);
  EXPECT_EQ(best.matched[1], (MatchedWord{1, 3, 0, 1.0f}));

  // Copies the hit out, since the temporary Results is gone at the end of this statement.
  const Hit lena = db.Search(Query().AddField(1, "lena"))[0];
  EXPECT_EQ(lena.record_id, 103u);
  ASSERT_EQ(lena.matched.size(), 1u);
  EXPECT_EQ(lena.matched[0], (MatchedWord{0, 1, 1, 1.0f}));

  // Reading hits leaves the store's edge lists where they are.
  EXPECT_EQ(results[0].matched, best.matched);
  // Both edges of the best hit must still be in the store after the hit was read twice, so reading
  // is repeatable.
  EXPECT_EQ(results.store()->GetResults()[0].GetWordEdges().size(), 2u);
}

TEST(HostDatabase, FieldGroupsFindNamesInEitherOrder) {
  Database db = Database::InMemory();
  AddPeople(db);
  db.Finish();
  Query swapped;
  swapped.AddField(1, "Meier").AddField(2, "Anna");
  // Record 101 holds both words, but each in the other's field, so without a group neither one
  // matches.
  EXPECT_TRUE(db.Search(swapped).empty());

  swapped.options().field_groups = {{1, 2}};
  const Results found = db.Search(swapped);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].record_id, 101u);
  ASSERT_EQ(found[0].matched.size(), 2u);
  // Query word 0, "meier", asked for field 1 but is reported in field 2, and word 1, "anna", the
  // reverse: a match names the field where the word stands in the record, not the one the query
  // gave.
  for (const MatchedWord& m : found[0].matched)
    EXPECT_EQ(m.field_id, m.query_word == 0 ? 2u : 1u);  // "meier" paired with the surname
  // Fields outside the group stay per field.
  Query town(swapped.options());
  // Berlin stands in field 3, outside the group of 1 and 2, so a query for it in field 1 still
  // finds nothing.
  town.AddField(1, "Berlin");
  EXPECT_TRUE(db.Search(town).empty());
}

// A short record that matches the query less well must not outrank the
// complete record the query was made from for lacking the other fields.
TEST(HostDatabase, QueryFirstRankingDoesNotRewardMissingFields) {
  Database db = Database::InMemory();
  db.AddRecord(1, {{1, "anna"}, {2, "meier"}, {3, "12 long street"}, {4, "berlin"}, {5, "19700101"}});
  db.AddRecord(2, {{1, "anna"}, {2, "meyer"}});
  db.AddRecord(3, {{1, "anna"}, {3, "the record of many other words and yet more words besides"}});
  db.Finish();
  // Record 1 has both query words exactly but five more besides; record 2 has only two words, one
  // of them the near match "meyer". Weighing both sides puts the short record 2 first, while
  // query-first puts the exact record 1 first.
  for (Evaluation evaluation : {Evaluation::kBoth, Evaluation::kQueryFirst}) {
    QueryOptions options;
    options.evaluation = evaluation;
    Query query(options);
    query.AddField(1, "anna").AddField(2, "meier");
    // Record 3 matches half of the query and little of itself: it fails
    // the threshold by both shares in either evaluation.
    EXPECT_EQ(Ids(db.Search(query)), (evaluation == Evaluation::kBoth ? std::vector<uint64_t>{2, 1}
                                                                       : std::vector<uint64_t>{1, 2}));
  }
}

TEST(HostDatabase, TopCutsTheHitsAndResultsOutliveTheDatabase) {
  // Declared outside the block so that it is read after the database it came from has been
  // destroyed.
  Results results;
  {
    Database db = Database::InMemory();
    AddPeople(db);
    db.Finish();
    QueryOptions options;
    options.top = 1;
    results = db.Search(Query(options).AddField(3, "berlin"));
    // Two records hold "berlin", so a single hit shows that the limit cut the list.
    EXPECT_EQ(results.size(), 1u);
    options.top = 10;
    const Results both = db.Search(Query(options).AddField(3, "berlin"));
    std::vector<uint64_t> ids = Ids(both);
    // Both records match the town equally well, so the test sorts the ids and does not depend on
    // how ties are ordered. For the same reason the final check accepts either record.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint64_t>{101, 104}));
    EXPECT_TRUE(db.Search(Query()).empty());
  }
  const Results copy = results;
  // Copying a Results shares the store; both copies point to the same one.
  EXPECT_EQ(copy.store(), results.store());
  EXPECT_TRUE(copy[0].record_id == 101 || copy[0].record_id == 104);
}

TEST(HostDatabase, CaseIsFoldedUnlessKept) {
  DatabaseOptions keep;
  keep.word_case = Case::kKeep;
  Database db = Database::InMemory(keep);
  db.AddRecord(1, {{1, "Smith"}});
  db.Finish();
  QueryOptions exact;
  // Exact search keeps similarity matching from bridging the difference between "Smith" and
  // "smith", so only the case handling decides the outcome.
  exact.search_type = SearchType::kExact;
  exact.word_case = Case::kKeep;
  EXPECT_EQ(Ids(db.Search(Query(exact).AddText("Smith"))), std::vector<uint64_t>{1});
  exact.word_case = Case::kFold;
  // The query is folded to "smith" while the record kept its capital, so the two sides have to use
  // the same case setting to meet.
  EXPECT_TRUE(db.Search(Query(exact).AddText("Smith")).empty());
}

TEST(HostDatabase, RefusedRecordsLeaveNothingBehind) {
  Database db = Database::InMemory();
  // The first field is valid and the second is not, so a record taken in field by field would
  // leave "anna" behind. The counts of one record and one word below rule that out for both
  // refused records.
  EXPECT_EQ(CodeOf([&] { db.AddRecord(1, {{1, "anna"}, {0, "meier"}}); }),
            SorvException::FieldIdZero);
  // The byte C3 opens a two-byte UTF-8 sequence that the string ends without completing.
  EXPECT_EQ(CodeOf([&] { db.AddRecord(2, {{1, "anna"}, {2, "m\xC3"}}); }), eErrInvalidArgument);
  db.AddRecord(3, {{1, "anna"}});
  db.Finish();
  EXPECT_EQ(db.record_count(), 1u);
  EXPECT_EQ(db.word_count(), 1u);
  EXPECT_EQ(Ids(db.Search(Query().AddText("anna"))), std::vector<uint64_t>{3});

  DatabaseOptions disk;
  disk.storage = Storage::kDisk;
  EXPECT_EQ(CodeOf([&] { Database::InMemory(disk); }), eErrInvalidArgument);
}

using HostDatabaseFiles = TempFolderTest;

TEST_F(HostDatabaseFiles, SavedDatabaseOpensReadOnlyInBothStorages) {
  for (Storage storage : {Storage::kMemory, Storage::kDisk}) {
    const bool disk = storage == Storage::kDisk;
    // Each storage gets a folder of its own, because the folder's permissions are changed during
    // its round.
    const std::string folder = Path(disk ? "disk" : "memory");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/people.db";
    DatabaseOptions options;
    options.storage = storage;
    options.module_size.max_text_store = 6;  // several modules
    {
      // The inner scope closes the writing database before the files are made read-only and opened
      // again.
      Database db = Database::Create(path, options);
      AddPeople(db);
      db.Finish();
      db.Save();
      EXPECT_GT(db.module_count(), 1u);
    }
    // Takes write access from every file and then from the folder, so opening can neither change a
    // file nor create one beside it. The folder's mode is restored at the end of the round, as its
    // entries cannot be deleted without write access.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      ::chmod(entry.path().c_str(), 0444);
    ::chmod(folder.c_str(), 0555);

    if (::geteuid() != 0) {  // root may write anyway
      EXPECT_EQ(CodeOf([&] { Adopt(RecordSearch::Create(path, disk, true, false, "")); }),
                eErrInvalidFilePath)
          << "the core interface's open asks for write access";
    }
    // Has to succeed under the same permissions that make the core interface's open above fail.
    const Database db = Database::Open(path, options);
    EXPECT_EQ(db.record_count(), 4u);
    EXPECT_EQ(db.library().GetDiskMode(), disk);
    EXPECT_EQ(db.Search(Query().AddField(2, "schmit"))[0].record_id, 104u);
    ::chmod(folder.c_str(), 0755);
  }
  EXPECT_EQ(CodeOf([&] { Database::Open(Path("missing.db")); }), eErrInvalidFilePath);
  // A database built in memory has no file path to save to, so Save reports the same code as a
  // missing file.
  EXPECT_EQ(CodeOf([&] { Database::InMemory().Save(); }), eErrInvalidFilePath);
}

}  // namespace
}  // namespace Pelk::Sorv2::Host
