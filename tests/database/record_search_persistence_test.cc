// RecordSearch persistence: the database stream, project files and module
// files in disk mode, and what damaged or missing files do.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "database/database_test_util.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/matching/ace.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

// Person-like records of four words in three fields; names repeat, street
// numbers and postcodes are new strings.
void InsertPeople(RecordSearch* db, uint64_t first, uint64_t count) {
  static const char16_t* const kNames[] = {u"Meier", u"Schmidt", u"Jensen", u"Olsen",
                                           u"Weber", u"Novak",   u"Berg"};
  for (uint64_t id = first; id < first + count; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(kNames[id % 7], 1, eStrType{}, false);
    db->InsertItem(kNames[(id * 3 + 2) % 7], 1, eStrType{}, false);
    db->InsertItem(u"Street" + Num(id), 2, eStrType{}, false);
    db->InsertItem(Num(10000 + id * 13), 3, eStrType{}, false);
    db->InsertRecord();
  }
}

std::string StreamOf(RecordSearch* db) {
  std::ostringstream out(std::ios::binary);
  db->Save(&out);
  return out.str();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Counts {
  uint32_t words, records, texts, indexed;
  bool operator==(const Counts&) const = default;
};

std::vector<Counts> CountsOf(RecordSearch* db) {
  std::vector<Counts> counts;
  for (uint32_t m = 1; m <= db->GetModuleCount(); ++m) {
    counts.push_back({db->GetWcount(m), db->GetRecCount(m), db->GetTextCount(m),
                      db->GetACECount(m)});
  }
  return counts;
}

// Throws the library's exception, whatever it is; false when it loaded.
bool LoadFails(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  try {
    Db db(RecordSearch::Create(&in, false, std::string()));
  } catch (const BaseException&) {
    return true;
  }
  return false;
}

// Where the store sections of a module file begin.
struct Sections {
  size_t keyTable, fieldStore, index, dataStore;
};

Sections FindSections(const std::string& module) {
  std::istringstream in(module, std::ios::binary);
  in.seekg(44 + 2 * 4096);  // header and field-weight tables
  Sections s;
  TextStore texts(&in, false);
  s.keyTable = static_cast<size_t>(in.tellg());
  HashVTable keys(&in, false);
  s.fieldStore = static_cast<size_t>(in.tellg());
  FieldStore lists(&in, false);
  s.index = static_cast<size_t>(in.tellg());
  Taker2Parameters params;
  ACE index(params, &in);
  s.dataStore = static_cast<size_t>(in.tellg());
  return s;
}

// Searches for a few stored words and their near misses; the results are
// released unread.
void SearchSome(RecordSearch* db) {
  for (const char16_t* word : {u"Meier", u"Street17", u"Streat170", u"10221", u"Novak"}) {
    SorvQuery* query = SorvQuery::Create(eQueryTypeBoth);
    query->InsertQueryWord(word, 1.0f, eStrType{}, 0, 0);
    ResultsStore* results = nullptr;
    try {
      results = db->SearchForRecord(query);
    } catch (...) {
      query->Release();
      throw;
    }
    results->Release();
    query->Release();
  }
}

class PersistenceTest : public TempFolderTest {
 protected:
  size_t FilesInFolder() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
};

TEST_F(PersistenceTest, EmptyDatabaseIs32Bytes) {
  Db db(RecordSearch::Create(false, noLog_));
  const std::string expected(
      "\x04\0\0\0"                   // version
      "\x01\0\0\0" "\0\0\0\0\0" "\0\0\0"  // parameters: version, store flags, gap
      "\0\0\0\x01" "\x64\0\0\0" "\0\0\0\x01"  // sizes
      "\0\0\0\0",                    // no module
      32);
  EXPECT_EQ(StreamOf(db.get()), expected);
}

TEST_F(PersistenceTest, StreamVersionIsCheckedFirst) {
  for (char version : {3, 5, 0}) {
    std::istringstream in(std::string{version, 0, 0, 0}, std::ios::binary);
    try {
      Db db(RecordSearch::Create(&in, false, noLog_));
      ADD_FAILURE() << "version " << int{version} << " loaded";
    } catch (const SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), 503);
    }
  }
}

TEST_F(PersistenceTest, AStreamShorterThanItsModuleCountIsTheFileError) {
  Db empty(RecordSearch::Create(false, noLog_));
  const std::string bytes = StreamOf(empty.get());
  for (const uint32_t count : {1u, 1000u}) {
    std::string cut = bytes;
    for (int i = 0; i < 4; ++i) cut[28 + i] = static_cast<char>(count >> (8 * i));
    std::istringstream in(cut, std::ios::binary);
    try {
      Db db(RecordSearch::Create(&in, false, noLog_));
      ADD_FAILURE() << count << " modules loaded";
    } catch (const FileIOException& e) {
      EXPECT_EQ(e.GetErrorId(), 2004) << count;
    }
  }
}

TEST_F(PersistenceTest, InMemoryDatabaseRoundTrip) {
  Db db(RecordSearch::Create(false, noLog_));
  db->SetModuleSizePrms(50, 300, 300);
  InsertPeople(db.get(), 1, 320);  // several closed modules and an open last one
  ASSERT_GE(db->GetModuleCount(), 3u);
  const std::string bytes = StreamOf(db.get());

  std::istringstream in(bytes, std::ios::binary);
  Db loaded(RecordSearch::Create(&in, false, noLog_));
  EXPECT_EQ(loaded->GetModuleCount(), db->GetModuleCount());
  EXPECT_EQ(CountsOf(loaded.get()), CountsOf(db.get()));
  uint32_t minHash = 0, maxACE = 0, maxText = 0;
  loaded->GetModuleSizePrms(&minHash, &maxACE, &maxText);
  EXPECT_EQ(minHash, 50u);
  EXPECT_EQ(maxACE, 300u);
  EXPECT_EQ(maxText, 300u);
  // Module numbers, fixed flags, weight tables and every store come back.
  EXPECT_EQ(StreamOf(loaded.get()), bytes);

  // The open last module goes on filling, in both alike.
  const uint64_t modules = db->GetModuleCount();
  InsertPeople(db.get(), 1000, 5);
  InsertPeople(loaded.get(), 1000, 5);
  EXPECT_EQ(loaded->GetModuleCount(), modules);
  EXPECT_EQ(loaded->GetRecCount(0), 325u);
  EXPECT_EQ(CountsOf(loaded.get()), CountsOf(db.get()));
}

TEST_F(PersistenceTest, InlineModulesAreReadWholeWhateverTheStoreFlagsSay) {
  Db db(RecordSearch::Create(false, noLog_));
  InsertPeople(db.get(), 1, 40);
  db->FixateActive();
  const std::string bytes = StreamOf(db.get());
  std::string flagged = bytes;
  for (size_t at = 8; at < 13; ++at) flagged[at] = 1;  // the five store flags

  RecordSearch* loaded;
  {
    std::istringstream in(flagged, std::ios::binary);
    loaded = RecordSearch::Create(&in, false, noLog_);
  }
  // The stream is gone; the modules hold all their data themselves.
  Db owner(loaded);
  EXPECT_EQ(StreamOf(loaded), bytes);
}

TEST_F(PersistenceTest, ProjectFileInMemoryMode) {
  const std::string project = Path("people.db");
  Db db(RecordSearch::Create(project, false, false, false, noLog_));
  db->SetModuleSizePrms(50, 300, 300);
  InsertPeople(db.get(), 1, 200);
  db->Save(true);
  EXPECT_EQ(FilesInFolder(), 1u);  // no module files, no temporary left

  // Saving elsewhere does not move the project; a plain C string names a
  // file too (it must not be taken for the flag of Save(bool)).
  db->Save(Path("copy.db"));
  db->Save(Path("copy2.db").c_str());
  EXPECT_EQ(FileBytes(Path("copy2.db")), FileBytes(Path("copy.db")));
  InsertPeople(db.get(), 500, 10);
  db->Save(true);
  EXPECT_LT(FileBytes(Path("copy.db")).size(), FileBytes(project).size());

  Db reopened(RecordSearch::Create(project, false, true, false, noLog_));
  EXPECT_EQ(CountsOf(reopened.get()), CountsOf(db.get()));
  EXPECT_EQ(reopened->GetRecCount(0), 210u);

  try {
    Db bare(RecordSearch::Create(false, noLog_));
    bare->Save(true);
    ADD_FAILURE() << "saved without a project path";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 3);
  }
}

TEST_F(PersistenceTest, DiskModeProjectKeepsEveryModuleInItsFile) {
  const std::string project = Path("cities.db");
  std::vector<Counts> counts;
  {
    Db db(RecordSearch::Create(project, true, false, false, noLog_));
    db->SetModuleSizePrms(50, 300, 300);
    InsertPeople(db.get(), 1, 320);
    db->FixateActive();
    counts = CountsOf(db.get());
    ASSERT_GE(counts.size(), 3u);
    // Closed modules report their counts from memory of the database even
    // though they now live only in their files.
    EXPECT_EQ(db->GetRecCount(0), 320u);
    for (uint64_t i = 0; i < db->GetModuleCount(); ++i) {
      EXPECT_EQ(db->GetFilename(i), Path("cities_mod" + std::to_string(i + 1) + ".tqm"));
      EXPECT_TRUE(fs::exists(db->GetFilename(i)));
    }
    db->Save(true);
  }
  // The project file holds the version, the parameters and the count, then
  // what the checksum trailer adds.
  EXPECT_EQ(FileBytes(project).substr(0, 4), std::string("\x04\0\0\0", 4));
  EXPECT_EQ(FilesInFolder(), counts.size() + 1);

  Db loaded(RecordSearch::Create(project, true, true, false, noLog_));
  EXPECT_TRUE(loaded->GetDiskMode());
  EXPECT_EQ(CountsOf(loaded.get()), counts);
  EXPECT_EQ(loaded->GetFilename(1), Path("cities_mod2.tqm"));

  // Every loaded module is fixed and disk-based: new records open a new
  // module after the last, which goes to its own file when closed.
  InsertPeople(loaded.get(), 1000, 3);
  EXPECT_EQ(loaded->GetModuleCount(), counts.size() + 1);
  loaded->FixateActive();
  const std::string next = Path("cities_mod" + std::to_string(counts.size() + 1) + ".tqm");
  EXPECT_TRUE(fs::exists(next));
  loaded->Save(true);
  Db again(RecordSearch::Create(project, true, true, false, noLog_));
  EXPECT_EQ(again->GetRecCount(0), 323u);
}

TEST_F(PersistenceTest, DiskModeSaveClosesTheOpenModuleFirst) {
  const std::string project = Path("p.db");
  {
    Db db(RecordSearch::Create(project, true, false, false, noLog_));
    InsertPeople(db.get(), 1, 10);
    db->Save(true);  // without FixateActive
  }
  Db loaded(RecordSearch::Create(project, true, true, false, noLog_));
  EXPECT_EQ(loaded->GetModuleCount(), 1u);
  EXPECT_EQ(loaded->GetRecCount(0), 10u);
}

TEST_F(PersistenceTest, DamagedDatabaseStreamRaisesTheLibrarysError) {
  Db db(RecordSearch::Create(false, noLog_));
  db->SetModuleSizePrms(50, 300, 300);
  InsertPeople(db.get(), 1, 120);
  ASSERT_GE(db->GetModuleCount(), 2u);
  const std::string bytes = StreamOf(db.get());

  // Every cut through the database header; inside the module streams,
  // whose own cuts the module tests cover, a sample.
  for (size_t length = 0; length < bytes.size(); length += length < 64 ? 1 : 1 + length % 37) {
    ASSERT_TRUE(LoadFails(bytes.substr(0, length))) << "cut at " << length;
  }
  // A module count beyond what the stream holds is refused before any
  // module is read.
  std::string tooMany = bytes;
  tooMany[28] = '\x7F';
  tooMany[31] = '\x7F';
  EXPECT_TRUE(LoadFails(tooMany));
  // Damaged bytes load or are refused, but never crash.
  for (size_t at = 0; at < bytes.size(); at += at < 64 ? 1 : 1 + at % 53) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(~damaged[at]);
    LoadFails(damaged);
  }

  // The same through a project file.
  WriteFile(Path("cut.db"), bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(Db(RecordSearch::Create(Path("cut.db"), false, true, false, noLog_)),
               BaseException);
}

TEST_F(PersistenceTest, MissingOrDamagedModuleFileRaisesTheLibrarysError) {
  const std::string project = Path("p.db");
  {
    Db db(RecordSearch::Create(project, true, false, false, noLog_));
    db->SetModuleSizePrms(50, 300, 300);
    InsertPeople(db.get(), 1, 200);
    db->FixateActive();
    db->Save(true);
    ASSERT_GE(db->GetModuleCount(), 2u);
  }
  const std::string module2 = FileBytes(Path("p_mod2.tqm"));

  fs::remove(Path("p_mod2.tqm"));
  try {
    Db db(RecordSearch::Create(project, true, true, false, noLog_));
    ADD_FAILURE() << "loaded without module 2";
  } catch (const FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2004);
  }

  // Cuts before the record blocks are seen at once; the blocks themselves
  // are read when a search asks for them.
  for (size_t length : {size_t{0}, size_t{3}, size_t{100}, module2.size() / 2}) {
    WriteFile(Path("p_mod2.tqm"), module2.substr(0, length));
    EXPECT_THROW(Db(RecordSearch::Create(project, true, true, false, noLog_)), BaseException)
        << "module file cut at " << length;
  }
  // A damaged module file loads or is refused, but never crashes. A
  // disk-based module reads most of its data only when searched, so the
  // search must cope with what the load could not see; the key table and
  // the approximate index, whose values name strings, are damaged densely.
  const Sections sections = FindSections(module2);
  for (size_t at = 0; at < module2.size();) {
    const bool namesStrings = (at >= sections.keyTable && at < sections.fieldStore) ||
                              (at >= sections.index && at < sections.dataStore);
    std::string damaged = module2;
    damaged[at] = static_cast<char>(~damaged[at]);
    WriteFile(Path("p_mod2.tqm"), damaged);
    try {
      Db db(RecordSearch::Create(project, true, true, false, noLog_));
      SearchSome(db.get());
    } catch (const BaseException&) {
    }
    at += namesStrings ? 1 + at % 7 : 1 + at % 211;
  }
}

TEST_F(PersistenceTest, FailedSaveLeavesThePreviousProjectFile) {
  const std::string project = Path("p.db");
  Db db(RecordSearch::Create(project, false, false, false, noLog_));
  InsertPeople(db.get(), 1, 50);
  db->Save(true);
  const std::string before = FileBytes(project);

  // The file system takes no file larger than the old project (as a full
  // disk would): the save fails part-way through the module streams.
  InsertPeople(db.get(), 100, 200);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool failed = false;
  try {
    db->Save(true);
  } catch (const BaseException& e) {
    failed = true;
    EXPECT_TRUE(e.GetErrorId() == 2001 || e.GetErrorId() == 501) << e.GetErrorId();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(failed) << "a save beyond the file size limit was reported as done";
  EXPECT_EQ(FileBytes(project), before);
  EXPECT_EQ(FilesInFolder(), 1u);

  // Nothing was lost: the next save writes everything.
  db->Save(true);
  Db reopened(RecordSearch::Create(project, false, true, false, noLog_));
  EXPECT_EQ(reopened->GetRecCount(0), 250u);
}

}  // namespace
}  // namespace Pelk::Sorv2
