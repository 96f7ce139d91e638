/*
 * Runs SearchService inside the test process against a small project built from six records. A
 * request body goes through ParseBody and then Search or Match; a refusal arrives as a
 * RequestError, whose message the tests search for a fragment. The fixture builds the project file
 * once for its suite, while each test opens it anew with its own Project and service. Expected
 * answers come from the records, from a direct QueryRunner call, or from the same search made
 * singly. The thread test stands apart and builds its own projects in memory and disk mode.
 */
#include "tools/sorv/search_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace sorv {
namespace {

namespace fs = std::filesystem;

// A few people whose names differ by one or two letters, so that a
// misspelt query has one right answer among near ones.
constexpr char kRecords[] =
    "id,given_name,surname,address\n"
    "p1,Jon,Smith,12 Baker Street\n"
    "p2,John,Smyth,4 Mill Lane\n"
    "p3,Joan,Smithers,12 Baker Road\n"
    "p4,Anna-Lena,Mueller,7 Rue de la Paix\n"
    "p5,Peter,Baker,1 Smith Street\n"
    "p6,Maria,Schmidt,22 Baker Street\n";

// Returns the path of the project file, which lies in a directory of its own together with the
// CSV. The caller cleans up by removing the parent directory of that path.
std::string BuildProject(const std::string& name, bool disk_mode) {
  // CTest runs the tests of this file in processes of their own at once.
  const fs::path dir =
      fs::path(testing::TempDir()) / ("search_service_" + name + "_" + std::to_string(getpid()));
  // Process numbers are reused, so an earlier run may have left a directory of the same name.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before RunBuild reads it.
  std::ofstream(dir / "records.csv") << kRecords;
  BuildOptions options;
  options.csv_path = (dir / "records.csv").string();
  options.project_path = (dir / "people.sorv").string();
  options.disk_mode = disk_mode;
  options.quiet = true;
  RunBuild(options);
  return options.project_path;
}

class SearchServiceTest : public testing::Test {
 protected:
  // Runs once, before the first fixture object exists, so path_ is set by the time the member
  // initialisers below dereference it.
  static void SetUpTestSuite() { path_ = new std::string(BuildProject("memory", false)); }
  static void TearDownTestSuite() {
    fs::remove_all(fs::path(*path_).parent_path());
    delete path_;
  }

  // Parsing and searching sit in one call, so a test sees a RequestError from either step in the
  // same way.
  Json Search(const std::string& body) { return service_.Search(service_.ParseBody(body)); }

  static std::string* path_;
  Project project_{*path_};
  // Must stay below project_: members are initialised in the order of declaration and destroyed in
  // reverse, and the service is built from the project.
  SearchService service_{project_, ServeLimits{}};
};
std::string* SearchServiceTest::path_ = nullptr;

TEST_F(SearchServiceTest, AnswersLikeTheToolsQueryPathAndNamesTheMatchedWords) {
  const Json answer = Search(R"({"fields": {"surname": "smitth", "address": "bakr"}, "text": "JON"})");

  QueryRunner runner(project_, Pelk::Sorv2::Host::QueryOptions{});
  // The terms stand in the order the service is expected to use: the fields as the request lists
  // them, then the free text. Free text goes with field 0, which the answer reports as a null
  // field.
  const std::vector<Hit> hits = runner.Run(
      {{project_.FieldId("surname"), "smitth"}, {project_.FieldId("address"), "bakr"}, {0, "JON"}});
  // Without this check two empty lists would agree, and the later access to results[0] would have
  // nothing to read.
  ASSERT_FALSE(hits.empty());
  ASSERT_EQ(answer["results"].size(), hits.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(answer["results"][i]["rank"], hits[i].rank);
    EXPECT_EQ(answer["results"][i]["record_id"], hits[i].record_id);
    EXPECT_EQ(answer["results"][i]["score"].get<float>(), hits[i].score);
  }

  // Query words come back in lower case, "JON" as "jon", whereas the row and the matched record
  // words keep the spelling of the CSV.
  EXPECT_EQ(answer["words"], Json::parse(R"([{"word": "smitth", "field": "surname"},
      {"word": "bakr", "field": "address"}, {"word": "jon", "field": null}])"));
  const Json& best = answer["results"][0];
  EXPECT_EQ(best["key"], "p1");
  EXPECT_EQ(best["row"], Json::parse(R"({"id": "p1", "given_name": "Jon", "surname": "Smith",
      "address": "12 Baker Street"})"));
  // Record words as the row spells them, at their place in the field.
  std::vector<std::tuple<std::string, std::string, int, std::string>> pairs;
  for (const Json& m : best["matches"]) {
    pairs.emplace_back(m["query_word"], m["field"], m["word_index"], m["record_word"]);
    EXPECT_GT(m["score"].get<double>(), 0.0);
    EXPECT_LE(m["score"].get<double>(), 1.0);
    // query_index is a position in the answer's "words" list, so a client can trace a match back
    // to the word that caused it.
    EXPECT_EQ(answer["words"][m["query_index"].get<size_t>()]["word"], m["query_word"]);
  }
  // Sorting makes the comparison independent of the order in which matches are listed.
  std::sort(pairs.begin(), pairs.end());
  // word_index counts from 0 within the field: in "12 Baker Street" the number is word 0 and
  // "Baker" is word 1.
  EXPECT_EQ(pairs, (decltype(pairs){{"bakr", "address", 1, "Baker"},
                                    {"jon", "given_name", 0, "Jon"},
                                    {"smitth", "surname", 0, "Smith"}}));
}

TEST_F(SearchServiceTest, OptionsReachTheSearch) {
  // "baker" stands in four records, in the address of p1, p3 and p6 and as the surname of p5, so a
  // single result shows that "top" cut the list.
  EXPECT_EQ(Search(R"({"text": "baker", "top": 1})")["results"].size(), 1u);
  EXPECT_GT(Search(R"({"text": "baker"})")["results"].size(), 1u);
  // A field query finds "baker" only in that field unless any field may answer.
  const Json surname = Search(R"({"fields": {"surname": "baker"}})");
  ASSERT_EQ(surname["results"].size(), 1u);
  EXPECT_EQ(surname["results"][0]["key"], "p5");
  EXPECT_GT(Search(R"({"fields": {"surname": "baker"}, "any_field": true})")["results"].size(), 1u);
  const Json strict = Search(R"({"text": "jon smith", "threshold": 0.9})");
  for (const Json& r : strict["results"]) EXPECT_GE(r["score"].get<double>(), 0.9);
}

TEST_F(SearchServiceTest, RefusesBadRequestsWithTheReason) {
  // The cases run from broken JSON and wrong shapes through unknown keys and empty queries to
  // option types and ranges. "weight_eval" takes a set of values, not a range: 3 lies between 0
  // and 4 and is still refused.
  const struct {
    std::string body;
    const char* reason;
  } cases[] = {
      {"{\"text\": \"smith\"", "invalid JSON"},
      {"[\"smith\"]", "must be a JSON object"},
      {R"({"fields": {"surnam": "smith"}})", "does not search a column \"surnam\""},
      {R"({"fields": ["smith"]})", "\"fields\" must be an object"},
      {R"({"fields": {"surname": 5}})", "field \"surname\" must be a string"},
      {R"({"txt": "smith"})", "unknown key \"txt\""},
      {R"({"text": "  "})", "the query has no words"},
      {R"({})", "the query has no words"},
      {R"({"text": "smith", "top": 0})", "\"top\" must be between 1 and 100, not 0"},
      {R"({"text": "smith", "top": 101})", "\"top\" must be between 1 and 100"},
      {R"({"text": "smith", "top": 2.5})", "\"top\" must be an integer"},
      {R"({"text": "smith", "threshold": 1.5})", "\"threshold\" must be between 0 and 1"},
      {R"({"text": "smith", "threshold": "high"})", "\"threshold\" must be a number"},
      {R"({"text": "smith", "search_type": 3})", "\"search_type\" must be between 0 and 2"},
      {R"({"text": "smith", "evaluation": -1})", "\"evaluation\" must be between 0 and 3"},
      {R"({"text": "smith", "any_field": 1})", "\"any_field\" must be true or false"},
      {R"({"text": "smith", "weight_eval": 3})", "\"weight_eval\" must be one of 0, 1, 2, 4, not 3"},
  };
  for (const auto& c : cases) {
    try {
      Search(c.body);
      // Reached only if no exception was thrown. The failure is not fatal, so the remaining bodies
      // are still tried.
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.body << " -> " << e.what();
    }
  }
}

TEST_F(SearchServiceTest, BoundsBodiesWordsResultsAndBatches) {
  ServeLimits limits;
  limits.max_body_bytes = 64;
  limits.max_words = 3;
  limits.max_top = 2;
  limits.max_queries = 2;
  // Uses the fixture's project under tighter limits; service_ keeps the defaults.
  SearchService small(project_, limits);
  const auto refuses = [&](const std::string& body, bool batch, const std::string& reason) {
    try {
      // Parsing is inside the try block as well, so a refusal at either step is caught.
      const Json request = small.ParseBody(body);
      batch ? small.Match(request) : small.Search(request);
      ADD_FAILURE() << "accepted " << body;
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  };
  // 60 letters and 12 characters of JSON around them make 72 bytes, over the limit of 64.
  refuses(R"({"text": ")" + std::string(60, 'a') + "\"}", false, "at most 64 are allowed");
  refuses(R"({"text": "a b c d"})", false, "the query has 4 words; at most 3 are allowed");
  refuses(R"({"text": "jon", "top": 3})", false, "between 1 and 2");
  // This body has 58 bytes and one word per query, so it stays within the other limits and only
  // the number of queries can be at fault.
  refuses(R"({"queries": [{"text": "a"}, {"text": "b"}, {"text": "c"}]})", true,
          "the batch has 3 queries; at most 2");
  // The limits are inclusive: three words and a "top" of 2 are exactly at the bounds set above and
  // are accepted.
  EXPECT_EQ(small.Search(small.ParseBody(R"({"text": "baker street 12", "top": 2})"))["results"].size(), 2u);
}

TEST_F(SearchServiceTest, MatchAnswersEveryQueryOfTheBatchLikeSearch) {
  // "top" is given once for the whole batch, so the single requests below have to repeat it to be
  // comparable.
  const Json batch = service_.Match(service_.ParseBody(R"({"top": 3, "queries": [
      {"id": "q1", "fields": {"surname": "smyth"}},
      {"id": 2, "text": "mueller anna-lena"},
      {"text": "schmid"}]})"));
  const Json& answers = batch["answers"];
  ASSERT_EQ(answers.size(), 3u);
  // An id is handed back with its JSON type, a string or a number, and a query without one gets
  // null.
  EXPECT_EQ(answers[0]["id"], "q1");
  EXPECT_EQ(answers[1]["id"], 2);
  EXPECT_TRUE(answers[2]["id"].is_null());
  const char* singles[] = {R"({"top": 3, "fields": {"surname": "smyth"}})",
                           R"({"top": 3, "text": "mueller anna-lena"})",
                           R"({"top": 3, "text": "schmid"})"};
  for (size_t i = 0; i < 3; ++i) {
    const Json single = Search(singles[i]);
    // Only the words and results are compared, because a batch answer also carries an id.
    EXPECT_EQ(answers[i]["words"], single["words"]);
    EXPECT_EQ(answers[i]["results"], single["results"]);
  }
  EXPECT_EQ(answers[1]["results"][0]["key"], "p4");

  // One bad query refuses the whole batch, even after a good one, and the message gives its
  // position counted from 0. An option such as "top" belongs to the batch and is an unknown key
  // inside a query.
  const struct {
    const char* body;
    const char* reason;
  } bad[] = {
      {R"({"queries": []})", "\"queries\" must be an array of at least one query"},
      {R"({"queries": {"text": "a"}})", "\"queries\" must be an array"},
      {R"({"queries": [{"text": "smith"}, "jones"]})", "queries[1]: a query must be a JSON object"},
      {R"({"queries": [{"text": "smith", "top": 2}]})", "queries[0]: unknown key \"top\""},
      {R"({"queries": [{"fields": {"city": "x"}}]})", "queries[0]: the project does not search"},
  };
  for (const auto& c : bad) {
    try {
      service_.Match(service_.ParseBody(c.body));
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(SearchServiceTest, InfoDescribesTheProject) {
  const Json info = service_.Info();
  EXPECT_EQ(info["records"], 6);
  // The key column "id" is part of a result's row but is not a searched field, so it is absent
  // here.
  EXPECT_EQ(info["fields"], Json::parse(R"(["given_name", "surname", "address"])"));
  EXPECT_EQ(info["key_column"], "id");
  EXPECT_EQ(info["modules"], 1);
  EXPECT_FALSE(info["version"].get<std::string>().empty());
  EXPECT_EQ(info["limits"]["max_top"], ServeLimits{}.max_top);
  EXPECT_EQ(info["defaults"]["top"], Pelk::Sorv2::Host::QueryOptions{}.top);
  // A client that sends the defaults back gets the answer of a request
  // without options.
  Json request = info["defaults"];
  // request is a copy of the defaults; adding a text turns it into a complete request and leaves
  // info as it was.
  request["text"] = "jon smitth";
  EXPECT_EQ(service_.Search(request), service_.Search(Json::parse(R"({"text": "jon smitth"})")));
}

// Many threads search one project at once and get the answers one thread
// gets alone, in memory mode and in disk mode.
TEST(SearchServiceThreads, ConcurrentSearchesGiveTheSequentialAnswers) {
  for (const bool disk : {false, true}) {
    // Both rounds run in the same process, so the process number cannot tell their directories
    // apart; the name does.
    const std::string path = BuildProject(disk ? "threads_disk" : "threads_memory", disk);
    Project project(path);
    SearchService service(project, ServeLimits{});
    const std::vector<Json> requests = {
        Json::parse(R"({"text": "jon smitth"})"),  Json::parse(R"({"fields": {"surname": "smyth"}})"),
        Json::parse(R"({"text": "bakr street"})"), Json::parse(R"({"text": "mueler paix"})"),
        Json::parse(R"({"text": "maria schmit", "top": 2})")};
    std::vector<Json> expected;
    // The expected answers are computed before any thread starts. After that the threads only read
    // this list and the requests, so neither needs a lock.
    for (const Json& r : requests) expected.push_back(service.Search(r));

    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element.
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 40; ++round) {
          // Neighbouring threads work on different requests at the same round: in round 4 thread 2
          // takes (2 + 4) % 5 = 1 and thread 3 takes 2. Over 40 rounds a thread sends each of the
          // five requests eight times.
          const size_t i = (t + round) % requests.size();
          if (service.Search(requests[i]) != expected[i]) ++wrong[t];
        }
      });
    // The join must come before the counters are read, and before the project and service that the
    // threads hold by reference go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0)) << (disk ? "disk mode" : "memory mode");
    fs::remove_all(fs::path(path).parent_path());
  }
}

}  // namespace
}  // namespace sorv
