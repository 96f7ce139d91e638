// RecordSearch as the database facade: creation, routing to the active
// module, closing full modules, counts, size parameters and project paths.

#include "pelk/sorv2/database/record_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "database/database_test_util.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

// Records of one new, indexed string each ("Word<n>").
void InsertNewWordRecords(RecordSearch* db, uint64_t first, uint64_t count) {
  // Each record follows the order head, items, InsertRecord. The word carries the ID, so callers
  // that pass separate ID ranges get one new string per record and can predict when a module fills
  // up: first 1 and count 936 insert Word1 to Word936.
  for (uint64_t id = first; id < first + count; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(u"Word" + Num(id), 1, eStrType{}, false);
    db->InsertRecord();
  }
}

using RecordSearchTest = TempFolderTest;

TEST_F(RecordSearchTest, FirstInsertionOpensModuleOne) {
  Db db(RecordSearch::Create(false, noLog_));
  EXPECT_EQ(db->GetModuleCount(), 0u);
  EXPECT_FALSE(db->GetDiskMode());
  // The head alone opens module 1, before a word or a finished record exists.
  db->InsertRecordHead(1);
  EXPECT_EQ(db->GetModuleCount(), 1u);
  EXPECT_EQ(db->InsertItem(u"Meier", 1, eStrType{}, false), 1u);
  EXPECT_EQ(db->InsertItem(u"Hans", 2, eStrType{}, false), 2u);
  EXPECT_EQ(db->InsertRecord(), 1u);
  EXPECT_EQ(db->GetWcount(1), 2u);
  EXPECT_EQ(db->GetTextCount(1), 2u);
  EXPECT_EQ(db->GetRecCount(1), 1u);
  EXPECT_EQ(db->GetACECount(1), 2u);
  // GetFilename counts modules from 0, while the count getters above take module numbers from 1. A
  // module held in memory has an empty file name.
  EXPECT_EQ(db->GetFilename(0), "");
}

TEST_F(RecordSearchTest, FullModuleClosesAndTheNextRecordOpensAnother) {
  Db db(RecordSearch::Create(false, noLog_));
  db->SetModuleSizePrms(100, 1000, 1000);
  uint32_t minHash = 0, maxACE = 0, maxText = 0;
  db->GetModuleSizePrms(&minHash, &maxACE, &maxText);
  EXPECT_EQ(minHash, 100u);
  EXPECT_EQ(maxACE, 1000u);
  EXPECT_EQ(maxText, 1000u);

  // 937 distinct strings + 64 > 1000: module 1 closes with its 937th record.
  InsertNewWordRecords(db.get(), 1, 936);
  // 936 + 64 = 1000 does not exceed the limit of 1000, so the module is still open here. One more
  // string gives 1001 and closes it.
  EXPECT_EQ(db->GetModuleCount(), 1u);
  InsertNewWordRecords(db.get(), 937, 1);
  EXPECT_EQ(db->GetModuleCount(), 2u);
  EXPECT_EQ(db->GetRecCount(1), 937u);
  // Module 2 already exists, but empty, as soon as module 1 closes. The next record therefore
  // fills it and leaves the module count at 2.
  EXPECT_EQ(db->GetRecCount(2), 0u);
  InsertNewWordRecords(db.get(), 938, 1);
  EXPECT_EQ(db->GetRecCount(2), 1u);
  EXPECT_EQ(db->GetModuleCount(), 2u);
}

TEST_F(RecordSearchTest, CountsOfAllModulesAddUp) {
  Db db(RecordSearch::Create(false, noLog_));
  db->SetModuleSizePrms(100, 200, 200);
  uint32_t lastTotal = 0;
  for (uint64_t id = 1; id <= 500; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(u"Word" + Num(id), 1, eStrType{}, false);
    // The same short string goes into every record. It counts as a word each time (1000 words for
    // 500 records) but adds nothing to the approximate index, whose total stays at the 500
    // different "Word" strings.
    db->InsertItem(u"ab", 2, eStrType{}, false);
    lastTotal = db->InsertRecord();
  }
  // Each record counts once, also across closed modules.
  EXPECT_EQ(lastTotal, 500u);
  const uint32_t n = static_cast<uint32_t>(db->GetModuleCount());
  ASSERT_GT(n, 3u);
  uint32_t records = 0, words = 0, texts = 0, indexed = 0;
  // Module numbers run from 1 to n; number 0 asks for the total over all modules, which the sums
  // are compared with below.
  for (uint32_t m = 1; m <= n; ++m) {
    records += db->GetRecCount(m);
    words += db->GetWcount(m);
    texts += db->GetTextCount(m);
    indexed += db->GetACECount(m);
  }
  EXPECT_EQ(db->GetRecCount(0), records);
  EXPECT_EQ(records, 500u);
  EXPECT_EQ(db->GetWcount(0), words);
  EXPECT_EQ(words, 1000u);
  EXPECT_EQ(db->GetTextCount(0), texts);
  EXPECT_EQ(db->GetACECount(0), indexed);
  EXPECT_EQ(indexed, 500u);
  // A module number past the end counts as zero instead of raising an error, unlike the file name
  // lookup below.
  for (uint32_t beyond : {n + 1, n + 100}) {
    EXPECT_EQ(db->GetRecCount(beyond), 0u);
    EXPECT_EQ(db->GetWcount(beyond), 0u);
  }
  try {
    // With indexes from 0 the last valid one is the count minus 1, so the count itself is the
    // first index refused.
    db->GetFilename(db->GetModuleCount());
    ADD_FAILURE() << "GetFilename past the last module";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 8);
  }
}

TEST_F(RecordSearchTest, RefusedWordPassesThroughAndTheDatabaseGoesOn) {
  Db db(RecordSearch::Create(false, noLog_));
  db->InsertRecordHead(1);
  db->InsertItem(u"Meier", 2, eStrType{}, false);
  try {
    // Field IDs within a record may not go down: 1 after 2 raises error 517.
    db->InsertItem(u"Hans", 1, eStrType{}, false);
    ADD_FAILURE() << "field ID going down accepted";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 517);
  }
  // The refused word leaves the record open and takes no number, so the same word in field 3
  // becomes word 2. The counts below would show 3 if the refused attempt had left anything behind.
  EXPECT_EQ(db->InsertItem(u"Hans", 3, eStrType{}, false), 2u);
  EXPECT_EQ(db->InsertRecord(), 1u);
  EXPECT_EQ(db->GetWcount(1), 2u);
  EXPECT_EQ(db->GetTextCount(1), 2u);
}

TEST_F(RecordSearchTest, ProjectPathGivesTheModuleFileNames) {
  struct Case {
    std::string path;    // below the test folder
    std::string module1; // expected file of module 1, below the test folder
  } cases[] = {
      {"base.dat", "base_mod1.tqm"},
      {"db.old/base", "db.old/base_mod1.tqm"},
      {"x.y.z", "x.y_mod1.tqm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The folder has to exist before the module file can be written into it, which matters for
    // "db.old/base".
    fs::create_directories(fs::path(Path(c.path)).parent_path());
    Db db(RecordSearch::Create(Path(c.path), true, false, false, noLog_));
    EXPECT_TRUE(db->GetDiskMode());
    InsertNewWordRecords(db.get(), 1, 3);
    // Three records do not fill a module, so it is closed by hand here; closing is what writes its
    // file in disk mode.
    db->FixateActive();
    EXPECT_EQ(db->GetFilename(0), Path(c.module1));
    EXPECT_TRUE(fs::exists(Path(c.module1)));
  }
}

TEST_F(RecordSearchTest, BadProjectPathsAreRefused) {
  struct Case {
    std::string path;
    bool open;
    int32_t code;
    bool sorvException;
  } cases[] = {
      {"", false, 3, false},                       // empty: BaseException 3
      {"base.dat", false, 3, true},                // no folder separator
      {Path("missing.dat"), true, 3, true},        // open a file that is not there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Db db(RecordSearch::Create(c.path, false, c.open, false, noLog_));
      ADD_FAILURE() << "created";
    } catch (const SorvException& e) {
      EXPECT_TRUE(c.sorvException);
      EXPECT_EQ(e.GetErrorId(), c.code);
      EXPECT_EQ(e.GetErrorArg(), c.path);
    } catch (const BaseException& e) {
      EXPECT_FALSE(c.sorvException);
      EXPECT_EQ(e.GetErrorId(), c.code);
    }
  }
  // Opening needs read and write permission.
  std::ofstream(Path("readonly.dat")) << "x";
  // Replacing the permissions leaves the owner the read bit alone, so the open fails for lack of
  // write permission and not because of the file's content.
  fs::permissions(Path("readonly.dat"), fs::perms::owner_read, fs::perm_options::replace);
  if (::access(Path("readonly.dat").c_str(), W_OK) != 0) {  // not when run as root
    EXPECT_THROW(Db(RecordSearch::Create(Path("readonly.dat"), false, true, false, noLog_)),
                 SorvException);
  }
}

TEST_F(RecordSearchTest, InsertingIntoADiskBasedActiveModuleRaises509) {
  // A project whose one module file holds a module that was saved open.
  {
    Taker2Parameters params;
    Maestro open(params, 1u, false, noLog_);
    open.InsertRecordHead(1);
    open.InsertItem(u"Meier", 1, eStrType{}, false);
    open.InsertRecord();
    // The module is saved without being fixated, so it comes back as one still open for records.
    // Its file name has to be the one derived from p.db, or the project would not find it.
    open.Save(Path("p_mod1.tqm"));
    std::ofstream project(Path("p.db"), std::ios::binary);
    // The project file is built by hand in the order the loader reads: stream version 4, the
    // parameters, then the module count. It has no checksum trailer, which loading accepts. The
    // end of the block closes the file, so its bytes are written before the database opens it.
    StreamHelper::WriteLong(&project, 4);
    params.Save(&project);  // store flags off: the stores load whole
    StreamHelper::WriteULong(&project, 1);
  }
  Db db(RecordSearch::Create(Path("p.db"), true, true, false, noLog_));
  ASSERT_EQ(db->GetModuleCount(), 1u);
  // Each step has its own try, since each call must raise 509 by itself, even after the record
  // head was refused.
  for (int step = 0; step < 3; ++step) {
    try {
      if (step == 0) db->InsertRecordHead(2);
      if (step == 1) db->InsertItem(u"Hans", 1, eStrType{}, false);
      if (step == 2) db->InsertRecord();
      ADD_FAILURE() << "step " << step << " accepted";
    } catch (const SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), 509);
    }
  }
  // The record saved in the module file is still the only one, so the refused calls added nothing.
  EXPECT_EQ(db->GetRecCount(0), 1u);
}

TEST_F(RecordSearchTest, SettingsAndStringTypes) {
  Db db(RecordSearch::Create(false, noLog_));
  EXPECT_FALSE(db->GetIsDictionary());
  db->SetToDictionary();
  EXPECT_TRUE(db->GetIsDictionary());
  // The second argument is 4 for strings of four, six and no characters, so it is not the length
  // of the string.
  EXPECT_EQ(RecordSearch::GetStrType(u"1234", 4), 2);
  EXPECT_EQ(RecordSearch::GetStrType(u"Hello,", 4), 7);
  EXPECT_EQ(RecordSearch::GetStrType(u"", 4), 13);
}

}  // namespace
}  // namespace Pelk::Sorv2
