// Files the library writes carry a checksum and name what belongs to them:
// every damaged byte of a database file, a project file or a module file is
// an error at load, never a crash or another answer; a module file of
// another build is refused; a read-only project opens for searching.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/database_test_util.h"
#include "pelk/base.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

void InsertRecords(RecordSearch* db, uint64_t first, uint64_t count) {
  for (uint64_t id = first; id < first + count; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(id % 2 ? u"meier" : u"novak", 1, eStrType{}, false);
    db->InsertItem(u"street" + Num(id), 2, eStrType{}, false);
    db->InsertRecord();
  }
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes one byte in place (rewriting a whole file each time costs a flush
// to the disk on some file systems).
void PutByte(const std::string& path, size_t at, char value) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(at));
  file.put(value);
}

// The record IDs an exact search for "street2" finds, or the error it
// raised.
std::string Answer(RecordSearch* db) {
  SorvQuery* query = SorvQuery::Create(eQueryTypeBoth);
  query->GetQueryParams().SetSearchType(eDatabaseSearchType{0});
  query->GetQueryParams().SetMinThreshold(0.0);
  query->InsertQueryWord(u"street2", 1.0f, eStrType{}, 0, 0);
  std::string ids;
  try {
    ResultsStore* results = db->SearchForRecord(query);
    for (const ResItem64& r : results->GetResults()) ids += std::to_string(r.GetRecID()) + " ";
    results->Release();
  } catch (const BaseException& e) {
    ids = "error " + std::to_string(e.GetErrorId());
  }
  query->Release();
  return ids;
}

class FileIntegrityTest : public TempFolderTest {
 protected:
  // Flips every byte of `file` in turn (by two patterns) and expects the
  // open of `project` to raise the library's error each time.
  void ExpectEveryFlipRefused(const std::string& file, const std::string& project, bool diskMode) {
    const std::string good = Bytes(file);
    ASSERT_FALSE(good.empty());
    for (size_t at = 0; at < good.size(); ++at) {
      for (const unsigned char flip : {0xFF, 0x01}) {
        PutByte(file, at, static_cast<char>(good[at] ^ flip));
        try {
          Db db(RecordSearch::Create(project, diskMode, true, false, noLog_));
          ADD_FAILURE() << file << ": byte " << at << " ^ " << int{flip} << " loaded, answering "
                        << Answer(db.get());
          return;
        } catch (const BaseException&) {
        }
      }
      PutByte(file, at, good[at]);
    }
  }
};

TEST_F(FileIntegrityTest, EveryDamagedByteOfADatabaseFileIsAnError) {
  const std::string path = Path("small.db");
  {
    Db db(RecordSearch::Create(false, noLog_));
    InsertRecords(db.get(), 1, 3);
    db->Save(path);
  }
  Db db(RecordSearch::Create(path, false, true, false, noLog_));
  EXPECT_EQ(Answer(db.get()), "2 ");
  ExpectEveryFlipRefused(path, path, false);
}

TEST_F(FileIntegrityTest, EveryDamagedByteOfAProjectOrModuleFileIsAnError) {
  const std::string project = Path("p.db");
  {
    Db db(RecordSearch::Create(project, true, false, false, noLog_));
    InsertRecords(db.get(), 1, 3);
    db->Save(true);
  }
  {
    Db db(RecordSearch::Create(project, true, true, false, noLog_));
    EXPECT_EQ(Answer(db.get()), "2 ");
  }
  ExpectEveryFlipRefused(project, project, true);
  ExpectEveryFlipRefused(Path("p_mod1.tqm"), project, true);
  Db db(RecordSearch::Create(project, true, true, false, noLog_));
  EXPECT_EQ(Answer(db.get()), "2 ");
}

TEST_F(FileIntegrityTest, ProjectFileWrittenBeforeTrailersStillLoads) {
  // The database stream alone, as a file of an older version holds it.
  const std::string path = Path("old.db");
  std::string stream;
  {
    Db db(RecordSearch::Create(false, noLog_));
    InsertRecords(db.get(), 1, 3);
    std::ostringstream out(std::ios::binary);
    db->Save(&out);
    stream = out.str();
  }
  Put(path, stream);
  Db db(RecordSearch::Create(path, false, true, false, noLog_));
  EXPECT_EQ(Answer(db.get()), "2 ");
  // Bytes the layout does not account for are refused.
  Put(path, stream + "x");
  EXPECT_THROW(Db(RecordSearch::Create(path, false, true, false, noLog_)), SorvException);
}

TEST_F(FileIntegrityTest, ModuleFileOfAnotherBuildIsRefused) {
  const std::string project = Path("p.db");
  const std::string other = Path("q.db");
  for (const std::string& path : {project, other}) {
    Db db(RecordSearch::Create(path, true, false, false, noLog_));
    InsertRecords(db.get(), path == project ? 1 : 100, 3);
    db->Save(true);
  }
  // A whole, valid module file, but not the one the project names.
  fs::copy_file(Path("q_mod1.tqm"), Path("p_mod1.tqm"), fs::copy_options::overwrite_existing);
  try {
    Db db(RecordSearch::Create(project, true, true, false, noLog_));
    ADD_FAILURE() << "loaded another build's module";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 507);
    EXPECT_NE(e.GetErrorArg().find("p_mod1.tqm"), std::string::npos) << e.GetErrorArg();
  }
}

TEST_F(FileIntegrityTest, HostDataIsKeptInTheProjectFile) {
  for (const bool diskMode : {false, true}) {
    const std::string project = Path(diskMode ? "disk.db" : "memory.db");
    {
      Db db(RecordSearch::Create(project, diskMode, false, false, noLog_));
      InsertRecords(db.get(), 1, 3);
      db->SetHostData(std::string("rows\0x", 6));
      db->Save(true);
    }
    EXPECT_EQ(RecordSearch::ReadHostData(project), std::string("rows\0x", 6));
    Db db(RecordSearch::Create(project, diskMode, true, false, noLog_));
    EXPECT_EQ(db->GetHostData(), std::string("rows\0x", 6));
  }
}

TEST_F(FileIntegrityTest, ReadOnlyProjectOpensForSearchingAndRefusesToBeSaved) {
  const std::string project = Path("p.db");
  {
    Db db(RecordSearch::Create(project, true, false, false, noLog_));
    InsertRecords(db.get(), 1, 3);
    db->Save(true);
  }
  for (const auto& entry : fs::directory_iterator(dir_)) {
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read |
                                      fs::perms::others_read);
  }
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Permissions bind everybody but the superuser: the check runs in a child
  // that gives up the superuser's rights when it has them.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    int status = 0;
    try {
      Db db(RecordSearch::Open(project, true, false, noLog_));
      if (Answer(db.get()) != "2 ") status = 11;
      try {
        db->Save(true);
        status = 12;
      } catch (const FileIOException& e) {
        if (e.GetErrorId() != 2001 || e.GetErrorArg().find("p.db") == std::string::npos) status = 13;
      }
    } catch (const BaseException&) {
      status = 14;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10 cannot drop rights, 11 wrong answer, 12 saved, 13 wrong error, 14 did not open";
}

}  // namespace
}  // namespace Pelk::Sorv2
