// The tool's row file: written through a temporary file, named by its
// checksum, and refused when any byte of it is damaged.

#include "tools/sorv/row_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pelk/sorv2/foundations/checksum.h"
#include "tools/sorv/cli_error.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, so that the tests can count and list the files
// the row store leaves there.
class RowStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("row_store_test_" + std::to_string(::getpid()));
    // An earlier run that was cut off may have left a directory under the same process id, and its
    // files would spoil the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    project_ = (dir_ / "p.sorv").string();
    layout_.columns = {"id", "name", "town"};
    layout_.key_column = 0;
    layout_.search_columns = {1, 2};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Finish returns the checksum that, together with the project path, leads to the file through
  // RowStorePath. The empty town in the second row checks that empty fields survive.
  uint32_t WriteRows() {
    RowStoreWriter writer(project_, layout_);
    writer.Append({"1", "anna", "bern"});
    writer.Append({"2", "jon", ""});
    return writer.Finish();
  }
  // Counts every directory entry, temporary files included, so 1 after a finished write also shows
  // that no temporary file is left.
  size_t Files() const { return std::distance(fs::directory_iterator(dir_), {}); }

  fs::path dir_;
  std::string project_;
  RowStoreLayout layout_;
};

TEST_F(RowStoreTest, RoundTripUnderTheChecksumsName) {
  const uint32_t checksum = WriteRows();
  const std::string path = RowStorePath(project_, checksum);
  EXPECT_EQ(Files(), 1u);
  RowStoreReader rows(path);
  EXPECT_EQ(rows.checksum(), checksum);
  EXPECT_EQ(rows.layout().columns, layout_.columns);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Row(1), (std::vector<std::string>{"1", "anna", "bern"}));
  EXPECT_EQ(rows.Row(2), (std::vector<std::string>{"2", "jon", ""}));
  // Rows are numbered from 1, so with two rows 3 is the first number past the end.
  EXPECT_THROW(rows.Row(3), CliError);
}

TEST_F(RowStoreTest, UnfinishedWriterLeavesNoFile) {
  {
    // Goes out of scope without Finish; its destructor has to clear away what Append wrote.
    RowStoreWriter writer(project_, layout_);
    writer.Append({"1", "anna", "bern"});
  }
  EXPECT_EQ(Files(), 0u);
}

TEST_F(RowStoreTest, EveryDamagedByteIsAnError) {
  const std::string path = RowStorePath(project_, WriteRows());
  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // FF inverts all eight bits and 01 only the lowest, so the byte differs from the good one
    // either way.
    for (const unsigned char flip : {0xFF, 0x01}) {
      std::string damaged = good;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
      try {
        RowStoreReader rows(path);
        ADD_FAILURE() << "byte " << at << " ^ " << int{flip} << " opened";
      } catch (const CliError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(RowStoreTest, FlagBytesOtherThanZeroOrOneAreRefused) {
  const std::string path = RowStorePath(project_, WriteRows());
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Magic, version, the three column names, key column, two search columns,
  // then the case and storage flags.
  const size_t foldCase = 8 + 4 + 4 + (4 + 2) + (4 + 4) + (4 + 4) + 4 + 4 + 2 * 4;
  const std::string content = bytes.substr(0, bytes.size() - 4);  // without the CRC
  for (const size_t at : {foldCase, foldCase + 1}) {
    // Guards the sum above: if the layout moved, the byte found here would probably not be a flag,
    // and the test stops.
    ASSERT_LE(static_cast<unsigned char>(bytes[at]), 1) << at;
    std::string damaged = content;
    damaged[at] = 2;
    // The checksum is made anew over the changed bytes, leaving out the last eight before it, so
    // that the flag and not a checksum mismatch gets the file refused. It is appended in
    // little-endian order.
    const uint32_t crc = Pelk::Sorv2::Crc32c(0, damaged.data(), damaged.size() - 8);
    for (int i = 0; i < 4; ++i) damaged += static_cast<char>(crc >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    try {
      RowStoreReader rows(path);
      ADD_FAILURE() << "flag at " << at << " opened";
    } catch (const CliError& e) {
      EXPECT_NE(std::string(e.what()).find("a flag is neither 0 nor 1"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(RowStoreTest, OtherRowFilesOfTheProjectAreRemoved) {
  const uint32_t kept = WriteRows();
  for (const char* name : {"p.sorv.rows", "p.sorv.0123abcd.rows", "p.sorv.rows.tmp",
                           "p.sorv.other", "q.sorv.0123abcd.rows"}) {
    std::ofstream((dir_ / name).string()) << "x";
  }
  // Has to remove the project's other row files, with or without a checksum in the name, and the
  // temporary one, but not p.sorv.other or the files of project q.
  RemoveOtherRowFiles(project_, kept);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  // A directory is listed in no fixed order. The expected list relies on the kept name sorting
  // before p.sorv.other.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{fs::path(RowStorePath(project_, kept)).filename(),
                                            "p.sorv.other", "q.sorv.0123abcd.rows"}));
}

}  // namespace
}  // namespace sorv
