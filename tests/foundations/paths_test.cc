/*
 * Checks how a project path is split into folder and name, and how module, log and dump file names
 * are built. The split is at the last slash, which stays with the folder; the name then loses
 * everything from its last dot on.
 */
#include "pelk/sorv2/foundations/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk::Sorv2 {
namespace {

TEST(PathsTest, SplitProjectPath) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } kRows[] = {
      {"/db/base.dat", "/db/", "base"},
      {"/db.old/base", "/db.old/", "base"},
      {"/db/base.tar.gz", "/db/", "base.tar"},
      {"rel/cities.db", "rel/", "cities"},
      {"/db/", "/db/", ""},
      {"/db/.hidden", "/db/", ""},
  };
  // A dot in the folder, as in "/db.old/base", does not count as the start of an extension. In
  // "/db/.hidden" the dot comes first, so the name is empty.
  for (const auto& row : kRows) {
    const ProjectPathParts parts = SplitProjectPath(row.path);
    EXPECT_EQ(parts.folder, row.folder) << row.path;
    EXPECT_EQ(parts.name, row.name) << row.path;
  }
}

TEST(PathsTest, PathWithoutSlashIsRefusedWithCode3) {
  try {
    SplitProjectPath("base.dat");
    ADD_FAILURE();
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 3);
    EXPECT_EQ(e.GetErrorArg(), "base.dat");
  }
}

TEST(PathsTest, FileNames) {
  EXPECT_EQ(ModuleFileName("/data/", "cities", 1), "/data/cities_mod1.tqm");
  // The largest 32-bit module number has to be printed as unsigned.
  EXPECT_EQ(ModuleFileName("/data/", "cities", 4294967295u), "/data/cities_mod4294967295.tqm");
  EXPECT_EQ(ModuleFileName("/data/", "cities", 2, 7), "/data/cities_mod2_7.tqm");
  EXPECT_EQ(ModuleLogName("/var/log/sorv", 3), "/var/log/sorv/Maestro_3.log");
  EXPECT_EQ(DumpFileName("/tmp", 12), "/tmp/Sorv2_Results_Module_12.txt");
  // A slash is added only when the folder lacks one, so both calls give the same path.
  EXPECT_EQ(DumpFileName("/tmp/", 12), "/tmp/Sorv2_Results_Module_12.txt");
  EXPECT_EQ(DefaultDumpFolder(), std::filesystem::temp_directory_path().string());
}

}  // namespace
}  // namespace Pelk::Sorv2
