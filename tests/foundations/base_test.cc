// The base layer: descriptions of its exceptions, the string table,
// reference counting and folders.
#include "pelk/base.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace Pelk {
namespace {

TEST(BaseExceptionTest, DescriptionAndWhatFollowTheCode) {
  const struct {
    int32_t code;
    // An empty argument can select another text: code 1 then gives "Invalid argument specified."
    // instead of a sentence with a gap.
    std::string argument;
    std::string description;
    // Differs from the description only for code 5, where the argument "[369]" is appended after a
    // colon.
    std::string what;
  } kRows[] = {
      {1, "pMergeResult must not be NULL", "Invalid argument: pMergeResult must not be NULL.",
       "Invalid argument: pMergeResult must not be NULL."},
      {1, "", "Invalid argument specified.", "Invalid argument specified."},
      {3, "/db/x", "Invalid file path \"/db/x\" specified.",
       "Invalid file path \"/db/x\" specified."},
      {3, "", "Invalid file path \"(NULL)\" specified.", "Invalid file path \"(NULL)\" specified."},
      {5, "[369]", "Out of memory", "Out of memory: [369]"},
      {17, "DiskReadError", "Unknown error in Pelk library occurred: DiskReadError",
       "Unknown error in Pelk library occurred: DiskReadError"},
      {42, "", "Pelk exception number 42", "Pelk exception number 42"},
  };
  for (const auto& row : kRows) {
    const BaseException e(row.code, row.argument);
    EXPECT_EQ(e.GetErrorId(), row.code);
    EXPECT_EQ(e.GetErrorArg(), row.argument);
    EXPECT_EQ(e.GetErrorDescription(), row.description);
    EXPECT_EQ(std::string(e.what()), row.what);
  }
}

TEST(BaseExceptionTest, FileIOExceptionIsABaseException) {
  try {
    throw FileIOException(eErrFileRead);
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 2004);
    EXPECT_EQ(e.GetErrorArg(), "");
    EXPECT_EQ(e.GetErrorDescription(), "Could not read file");
  }
  // With a path given, the description gains it after a colon; the read error above, thrown
  // without one, ends at the plain text.
  const FileIOException named(eErrFileWrite, "", "/tmp/a.tqm");
  EXPECT_EQ(named.GetPathname(), "/tmp/a.tqm");
  EXPECT_EQ(named.GetErrorDescription(), "Could not write file: /tmp/a.tqm");
  const FileIOException copy(named);
  EXPECT_EQ(copy.GetPathname(), "/tmp/a.tqm");
  EXPECT_STREQ(copy.what(), named.what());
}

TEST(ResMgrTest, TextsByIdAndFormatting) {
  EXPECT_TRUE(ResMgr::Init(nullptr));
  EXPECT_EQ(ResMgr::GetString(101), "Unknown error in Pelk library occurred.");
  EXPECT_EQ(ResMgr::GetString(404), "This file format is not supported: %s");
  EXPECT_EQ(ResMgr::GetString(505), "Out of memory");
  EXPECT_EQ(ResMgr::GetString(201), "Pelk exception number %ld");
  // An unknown ID yields an empty string rather than an exception.
  EXPECT_EQ(ResMgr::GetString(99999), "");
  EXPECT_EQ(ResMgr::Format(400, "/x"), "Could not create file: /x");
  // The number takes the place of a %ld placeholder, as the path does for %s in the line before.
  EXPECT_EQ(ResMgr::Format(504, "", 7), "Pelk exception number 7");
}

class Counted : public RefCounter {
 public:
  explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++*m_destroyed; }

 private:
  // Points to a counter outside the object, so that the test can still read it after the object
  // has destroyed itself.
  int* m_destroyed;
};

TEST(RefCounterTest, ReleaseOfTheLastReferenceDestroys) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  // A new object starts at zero references, so the first AddRefCount returns 1. Both calls return
  // the count after their change.
  EXPECT_EQ(object->AddRefCount(), 1);
  EXPECT_EQ(object->AddRefCount(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounterTest, CountsFromManyThreads) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  // This reference outlives all the threads' pairs. Without it, a Release in one thread could
  // bring the count to zero and destroy the object while others still use it.
  object->AddRefCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 1000; ++i) {
        object->AddRefCount();
        object->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  // The 8 * 1000 pairs cancel out, leaving the reference taken before the threads started; a lost
  // update would show up here as another count.
  EXPECT_EQ(object->GetRefCount(), 1);
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(FolderTest, CreateAndExist) {
  // The process ID keeps test processes running at the same time out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() /
                    ("pelk_folder_test_" + std::to_string(::getpid()));
  // Two levels below a root that doesn't exist yet, so CreateFolder has to make the parents too.
  const std::string nested = (root / "a" / "b").string();
  EXPECT_FALSE(PelkFolderExists(nested));
  EXPECT_TRUE(CreateFolder(nested));
  EXPECT_TRUE(PelkFolderExists(nested));
  EXPECT_TRUE(CreateFolder(nested));  // already there
  EXPECT_FALSE(PelkFolderExists(""));
  EXPECT_FALSE(CreateFolder(""));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace Pelk
