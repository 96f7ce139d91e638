// Replacing a file through a temporary file in the same folder.

#include "module/file_replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/checksum.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

// What the file holds after `content` was written: the content and its
// checksum trailer.
std::string Written(const std::string& content) {
  // The checksum covers the content alone, not the magic bytes that follow it.
  const uint32_t crc = Crc32c(0, content.data(), content.size());
  std::string bytes = content + std::string(kChecksumTrailerMagic, sizeof kChecksumTrailerMagic);
  // The lowest byte goes first whatever the machine's byte order: 0x11223344 is stored as 44 33 22
  // 11.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(crc >> (8 * i)));
  return bytes;
}

// Gives each test an empty folder of its own in which only the target belongs, so that counting
// the entries reveals a forgotten temporary file.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("replace_file_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = (dir_ / "target.bin").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() const {
    std::ifstream in(target_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts every entry, whatever its name: 1 means the target alone, 2 would mean that a temporary
  // stayed behind.
  size_t Files() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }

  fs::path dir_;
  std::string target_;
};

TEST_F(ReplaceFileTest, CompleteWriteReplacesTheTarget) {
  // The returned value is the checksum of the five content bytes, the same one the trailer stores.
  EXPECT_EQ(ReplaceFile(target_, [](std::ostream* out) { *out << "first"; }),
            Crc32c(0, "first", 5));
  EXPECT_EQ(Contents(), Written("first"));
  // Large blocks pass the buffer; the position the writer asks for counts
  // every byte.
  const std::string large(200000, 'y');
  ReplaceFile(target_, [&](std::ostream* out) {
    *out << "second";
    // Six bytes are written so far; the position starts at 0 for the new file and does not
    // continue from the old target.
    EXPECT_EQ(out->tellp(), 6);
    out->write(large.data(), static_cast<std::streamsize>(large.size()));
  });
  EXPECT_EQ(Contents(), Written("second" + large));
  EXPECT_EQ(Files(), 1u);
}

TEST_F(ReplaceFileTest, FailedWriteKeepsTheTargetAndLeavesNoTemporary) {
  ReplaceFile(target_, [](std::ostream* out) { *out << "kept"; });
  // The writer fails only after producing a large block, so the target must stay whole even when
  // much of its successor was already written. The writer's own exception type reaches the caller.
  EXPECT_THROW(ReplaceFile(target_,
                           [](std::ostream* out) {
                             *out << std::string(100000, 'x');
                             throw std::runtime_error("interrupted");
                           }),
               std::runtime_error);
  EXPECT_EQ(Contents(), Written("kept"));
  EXPECT_EQ(Files(), 1u);

  // A stream that fails without throwing is noticed as well.
  try {
    // The writer returns normally here, so the failure shows only in the stream's state, which has
    // to be checked before the target is replaced.
    ReplaceFile(target_, [](std::ostream* out) { out->setstate(std::ios::badbit); });
    ADD_FAILURE() << "a failed stream was taken for a complete file";
  } catch (const FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2001);
  }
  EXPECT_EQ(Contents(), Written("kept"));
  EXPECT_EQ(Files(), 1u);
}

TEST_F(ReplaceFileTest, MissingFolderRaises2001) {
  try {
    // The temporary file belongs in the target's folder, so with that folder missing there is
    // nowhere to write, and the folder is not created.
    ReplaceFile((dir_ / "no" / "file.bin").string(), [](std::ostream* out) { *out << "x"; });
    ADD_FAILURE() << "written into a missing folder";
  } catch (const FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2001);
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
