// The module's text dumps (query and results) and its search log.
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module/search_refs.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

// A missing file and an empty one both come back as an empty string, since a failed open leaves
// nothing to copy. Binary mode keeps line breaks exactly as the dump wrote them.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// asctime text of every second from `from` to now; a dump written in
// between shows one of them.
std::vector<std::string> AsctimesSince(std::time_t from) {
  std::vector<std::string> texts;
  // The clock is read again on each pass and the end is included, so a second that begins during
  // the loop still gets its text.
  for (std::time_t t = from; t <= std::time(nullptr); ++t) {
    std::tm local{};
    char text[64];
    localtime_r(&t, &local);
    // asctime_r ends its text with a line break and needs at least 26 bytes of buffer.
    texts.push_back(asctime_r(&local, text));
  }
  return texts;
}

// Gives each test a fresh folder and an empty module 7 whose dumps go there. The dump folder is a
// static setting of Maestro rather than of one module, so it must be set before the test and reset
// after it.
class ModuleDiagnosticsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kModule = 7;

  void SetUp() override {
    // The process ID keeps test programs that run at the same time apart; the removal that follows
    // clears what an earlier process with the same ID may have left.
    m_folder = fs::temp_directory_path() / ("sorv_diag_" + std::to_string(getpid()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    Maestro::SetDumpFolder(m_folder.string());
    m_module = std::make_unique<Maestro>(m_params, kModule, false, m_folder.string());
  }
  void TearDown() override {
    // Without this reset the static setting would go on naming a folder that is about to be
    // deleted.
    Maestro::SetDumpFolder("");
    // The module goes before its folder does, so nothing it still holds there is removed under it.
    m_module.reset();
    fs::remove_all(m_folder);
  }

  // The 7 in the name is kModule; the two have to change together.
  fs::path DumpPath() const { return m_folder / "Sorv2_Results_Module_7.txt"; }

  // Runs `dump` and returns the file; `head` is the first line with "%T"
  // where the time text goes (which may hold a line break of its own).
  std::string DumpAndCheckHead(const std::function<void()>& dump, const std::string& head,
                               bool timeKeepsLineBreak) {
    // Taken before the dump runs, so the second in which the dump is stamped lies within the range
    // tried below.
    const std::time_t before = std::time(nullptr);
    dump();
    const std::string text = ReadFile(DumpPath());
    // Each candidate is a copy because its line break may be cut off. Usually there is one
    // candidate, or two if the clock ticked during the dump.
    for (std::string time : AsctimesSince(before)) {
      if (!timeKeepsLineBreak) time.pop_back();
      std::string expected = head;
      expected.replace(expected.find("%T"), 2, time);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // What follows the head is returned for the caller to compare.
      if (text.rfind(expected, 0) == 0) return text.substr(expected.size());
    }
    // This failure does not end the test; the empty string returned next makes the caller's
    // comparison fail as well.
    ADD_FAILURE() << "unexpected head:\n" << text;
    return {};
  }

  fs::path m_folder;
  // A module keeps reading its limits from the parameters object it was given, so this one must
  // outlive m_module and is declared ahead of it.
  Taker2Parameters m_params;
  std::unique_ptr<Maestro> m_module;
};

TEST_F(ModuleDiagnosticsTest, ResultsDumpOfAnEmptyStoreIsTwoHeaderLinesAndTwoEmptyLines) {
  StoreRef store(ResultsStore::Create());
  const std::string rest = DumpAndCheckHead(
      [&] { m_module->DumpResultsStoreFromModuleToFile(store.get()); },
      "*** Results for the module 7 - %T ***\n", false);
  EXPECT_EQ(rest, "Results count: 0\n\n\n");
}

TEST_F(ModuleDiagnosticsTest, ResultsDumpListsRecordsInStoreOrder) {
  StoreRef store(ResultsStore::Create());
  // Scores are fixed point with 50000 standing for 1.0: 25000 prints as 0.5 and 12345 as 12345 /
  // 50000 = 0.2469. The IDs are deliberately unsorted, so a dump that sorted by ID or score would
  // fail.
  const std::pair<uint64_t, uint16_t> records[] = {
      {42, 50000}, {7, 25000}, {123456789012345, 12345}, {9, 0}};
  for (const auto& [id, score] : records) {
    // Init takes the score first and the ID second, the reverse of the pairs above.
    ResItem64 item;
    item.Init(score, id);
    store->push_back(item);
  }
  const std::string rest = DumpAndCheckHead(
      [&] { m_module->DumpResultsStoreFromModuleToFile(store.get()); },
      "*** Results for the module 7 - %T ***\n", false);
  // The ID is padded to 15 characters and the confidence to 4. Longer values are not cut: the
  // 15-digit ID touches the next label, and 0.2469 runs past its column.
  EXPECT_EQ(rest,
            "Results count: 4\n"
            "Id=42             Confidence=1   \n"
            "Id=7              Confidence=0.5 \n"
            "Id=123456789012345Confidence=0.2469\n"
            "Id=9              Confidence=0   \n"
            "\n\n");
}

TEST_F(ModuleDiagnosticsTest, QueryDumpHasOneColumnedLinePerFrequencyEntry) {
  QueryRef query(SorvQuery::Create(eQueryTypeBoth));
  // One character more than the 50 of the word column, to show that a long word is neither
  // shortened nor followed by a space.
  const std::u16string longWord(51, u'x');
  query->InsertQueryWord(u"M\u00fcller", 0.5f, eStrText, 3, 0);
  query->InsertQueryWord(u"12345", 1.0f, eStrDigits, 0, 0);
  query->InsertQueryWord(longWord, 0.125f, eStrOther, 1023, 0);
  // One character outside the basic plane: two UTF-16 units in the query, four bytes in the UTF-8
  // dump.
  query->InsertQueryWord(u"\U0001D11E", 2.0f, eStrNotGiven, 12, 0);
  // Entries in their own order, naming words by position; word 3 is named
  // twice.
  std::vector<QueryItemFreq> freqs = {
      {0, 1234, 0.123456, 2}, {2, 4294967295u, 0.00001, 3}, {1, 0, 2.5, 1}, {3, 5, 1.0, 1},
      {3, 6, 0.0, 1}};
  const std::string rest = DumpAndCheckHead(
      [&] { m_module->DumpQueryToFile(freqs, query.get()); },
      // The ctime text ends with a line break of its own.
      "*** Query for the module 7 - %T ***\n", true);
  // Padding counts UTF-16 units, not UTF-8 bytes: the six units of the first word leave 50 - 6 =
  // 44 spaces although it takes seven bytes, and the surrogate pair leaves 50 - 2 = 48.
  const std::string pad44(44, ' '), pad48(48, ' ');
  // The count is that of the entries, 5, not of the 4 query words. The relative frequency is
  // printed times 100 with four significant digits, so 0.123456 becomes 12.35 and 2.5 becomes 250.
  EXPECT_EQ(rest,
            "Query  words count: 5\n"
            "M\xC3\xBCller" + pad44 +
                "field Id=3   weight=0.5 type=7  freq=1234      RelativeFreq=12.35     "
                "SearchCallIndex:2\n" +
                std::string(51, 'x') +
                "field Id=1023weight=0.125type=14 freq=4294967295RelativeFreq=0.001     "
                "SearchCallIndex:3\n"
                "12345" + std::string(45, ' ') +
                "field Id=0   weight=1   type=2  freq=0         RelativeFreq=250       "
                "SearchCallIndex:1\n"
                "\xF0\x9D\x84\x9E" + pad48 +
                "field Id=12  weight=2   type=0  freq=5         RelativeFreq=100       "
                "SearchCallIndex:1\n"
                "\xF0\x9D\x84\x9E" + pad48 +
                "field Id=12  weight=2   type=0  freq=6         RelativeFreq=0         "
                "SearchCallIndex:1\n"
                "\n\n");
}

TEST_F(ModuleDiagnosticsTest, QueryDumpEmptiesTheFileAndResultsDumpAppends) {
  QueryRef query(SorvQuery::Create(eQueryTypeBoth));
  query->InsertQueryWord(u"anna", 1.0f, eStrText, 1, 0);
  std::vector<QueryItemFreq> freqs = {{0, 3, 0.5, 1}};
  StoreRef store(ResultsStore::Create());

  { std::ofstream(DumpPath()) << "left over from an earlier run\n"; }
  // The order matters: the query dump starts the file afresh and the results dump adds to it, so
  // one file holds a search's query followed by its results.
  m_module->DumpQueryToFile(freqs, query.get());
  m_module->DumpResultsStoreFromModuleToFile(store.get());
  std::string text = ReadFile(DumpPath());
  EXPECT_EQ(text.rfind("*** Query for the module 7 - ", 0), 0u) << text;
  const size_t results = text.find("*** Results for the module 7 - ");
  ASSERT_NE(results, std::string::npos) << text;
  EXPECT_NE(text.find("anna"), std::string::npos);
  EXPECT_LT(text.find("anna"), results);
  EXPECT_EQ(text.find("left over"), std::string::npos);

  // A second query dump must drop the results block of the first round too, not just the old query
  // block.
  m_module->DumpQueryToFile(freqs, query.get());
  text = ReadFile(DumpPath());
  EXPECT_EQ(text.find("*** Results"), std::string::npos) << text;
}

TEST_F(ModuleDiagnosticsTest, BadArgumentsRaiseBeforeTheFileIsTouched) {
  QueryRef query(SorvQuery::Create(eQueryTypeBoth));
  query->InsertQueryWord(u"anna", 1.0f, eStrText, 1, 0);
  // The query has one word, so position 0 is valid and position 1 is just past the end. The valid
  // entry comes first to show that the whole list is checked before anything is written.
  std::vector<QueryItemFreq> pastLastWord = {{0, 1, 0.1, 1}, {1, 1, 0.1, 1}};
  std::vector<QueryItemFreq> none;
  const std::string earlier = "kept\n";
  { std::ofstream(DumpPath()) << earlier; }

  struct Case {
    const char* name;
    std::function<void()> dump;
    int32_t code;
  };
  // The null query is paired with an empty list, so the null pointer is the only thing that can be
  // refused.
  const Case cases[] = {
      {"null query", [&] { m_module->DumpQueryToFile(none, nullptr); }, eErrInvalidArgument},
      {"index past the last word", [&] { m_module->DumpQueryToFile(pastLastWord, query.get()); },
       eErrIndexOutOfRange},
      {"null store", [&] { m_module->DumpResultsStoreFromModuleToFile(nullptr); },
       eErrInvalidArgument},
  };
  for (const Case& c : cases) {
    try {
      c.dump();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), c.code) << c.name;
    }
    // A query dump normally empties the file, so the old content survives only if the arguments
    // are checked before the file is opened.
    EXPECT_EQ(ReadFile(DumpPath()), earlier) << c.name;
  }
}

TEST_F(ModuleDiagnosticsTest, AFileThatCannotBeOpenedIsNotWritten) {
  // This folder is never created, so opening a dump file inside it fails.
  const fs::path missing = m_folder / "missing";
  Maestro::SetDumpFolder(missing.string());
  QueryRef query(SorvQuery::Create(eQueryTypeBoth));
  std::vector<QueryItemFreq> none;
  StoreRef store(ResultsStore::Create());
  EXPECT_NO_THROW(m_module->DumpQueryToFile(none, query.get()));
  EXPECT_NO_THROW(m_module->DumpResultsStoreFromModuleToFile(store.get()));
  // The dumps must not create the folder on their own, unlike the log, whose folder the module
  // does create.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ModuleDiagnosticsTest, DumpFolderDefaultsToTheTemporaryFolder) {
  EXPECT_EQ(Maestro::GetDumpFolder(), m_folder.string());
  Maestro::SetDumpFolder("");
  EXPECT_EQ(Maestro::GetDumpFolder(), fs::temp_directory_path().string());
}

// A fixed module of a few records, with or without a log in `logFolder`.
std::unique_ptr<Maestro> SmallModule(Taker2Parameters& params, bool log,
                                     const std::string& logFolder) {
  auto module = std::make_unique<Maestro>(params, 5, log, logFolder);
  // With IDs counted from 1, anna is in records 1 and 2 and berta in 1 and 4. Each is in two
  // records, so the log test can expect the same count line for both.
  const std::vector<std::vector<std::u16string>> records = {
      {u"anna", u"berta"}, {u"anna"}, {u"carl", u"dora"}, {u"berta"}};
  for (size_t r = 0; r < records.size(); ++r) {
    module->InsertRecordHead(r + 1);
    for (const std::u16string& w : records[r]) module->InsertItem(w, 1, eStrNotGiven, false);
    module->InsertRecord();
  }
  module->Fixate();
  return module;
}

QueryRef OneWordQuery(const std::u16string& word) {
  QueryRef q(SorvQuery::Create(eQueryTypeBoth));
  q->InsertQueryWord(word, 1.0f, eStrNotGiven, 0, 0);
  // The default threshold of 0.8 could drop records in which only one of several words matches;
  // zero lets them through.
  q->GetQueryParams().SetMinThreshold(0.0);
  return q;
}

// A final line break adds no extra element, but an empty line is kept as an empty string. The
// blank line that closes a log record therefore counts, and whole records give a multiple of
// kLinesPerRecord.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ModuleLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("sorv_diag_log_" + std::to_string(getpid()));
    // The folder is only removed, not created, so its existence later shows that a module made it.
    fs::remove_all(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Not there yet: the module creates it.
  std::string LogFolder() const { return (m_root / "logs").string(); }

  fs::path m_root;
  Taker2Parameters m_params;
};

constexpr size_t kLinesPerRecord = 8;  // seven lines and an empty one

TEST_F(ModuleLogTest, EachSearchAppendsOneRecordInSearchOrder) {
  std::unique_ptr<Maestro> module = SmallModule(m_params, true, LogFolder());
  QueryRef first = OneWordQuery(u"anna");
  QueryRef second = OneWordQuery(u"berta");
  // The result store is held by a temporary and released at the end of the statement, as only the
  // log matters here.
  StoreRef(module->SearchForRecord(first.get()));
  StoreRef(module->SearchForRecord(second.get()));

  // Records are flushed as they are written, so the log is complete while
  // the module is still open.
  const std::vector<std::string> lines = Lines(ReadFile(ModuleLogName(LogFolder(), 5)));
  // Must stop the test on a mismatch, because the loop below indexes the lines without checking.
  ASSERT_EQ(lines.size(), 2 * kLinesPerRecord) << ReadFile(ModuleLogName(LogFolder(), 5));
  const QueryRef* queries[] = {&first, &second};
  for (size_t r = 0; r < 2; ++r) {
    const size_t at = r * kLinesPerRecord;
    EXPECT_EQ(lines[at], "Query '" + (*queries[r])->GetQueryGuidString() + "' - Maestro: '5':");
    EXPECT_EQ(lines[at + 6], "\tResult count:        3");  // two candidate records
    EXPECT_EQ(lines[at + 7], "");
  }
}

TEST_F(ModuleLogTest, AModuleWithoutLogWritesNothing) {
  std::unique_ptr<Maestro> module = SmallModule(m_params, false, LogFolder());
  StoreRef(module->SearchForRecord(OneWordQuery(u"anna").get()));
  // Closing the module first means that anything written on closing would be noticed too.
  module.reset();
  EXPECT_FALSE(fs::exists(m_root));
}

// Searches of one module from several threads each leave a whole record:
// the log mutex keeps records from interleaving.
TEST_F(ModuleLogTest, ConcurrentSearchesLeaveWholeRecords) {
  std::unique_ptr<Maestro> module = SmallModule(m_params, true, LogFolder());
  constexpr int kThreads = 4, kSearches = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it; the module is shared by
    // reference, which is the point of the test.
    threads.emplace_back([&module, t] {
      for (int i = 0; i < kSearches; ++i) {
        // Every search builds its own query, so the threads share nothing but the module. The
        // temporary query lives until the full statement ends and thus outlasts the search.
        StoreRef(module->SearchForRecord(OneWordQuery(t % 2 ? u"anna" : u"dora").get()));
      }
    });
  }
  for (std::thread& t : threads) t.join();

  const std::vector<std::string> lines = Lines(ReadFile(ModuleLogName(LogFolder(), 5)));
  // 4 threads with 25 searches of 8 lines each give 800 lines.
  ASSERT_EQ(lines.size(), kThreads * kSearches * kLinesPerRecord);
  // The order of the threads is unknown, so only fixed line starts are compared. A record broken
  // into by another would shift these labels away from their places.
  for (size_t at = 0; at < lines.size(); at += kLinesPerRecord) {
    EXPECT_EQ(lines[at].rfind("Query '", 0), 0u) << lines[at];
    EXPECT_EQ(lines[at + 1].rfind("\tTotal search time:    ", 0), 0u) << lines[at + 1];
    EXPECT_EQ(lines[at + 6].rfind("\tResult count:        ", 0), 0u) << lines[at + 6];
    EXPECT_EQ(lines[at + 7], "");
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
