/*
 * Checks that a PositionalStream over a PositionalFile seeks and reads like an ordinary input
 * stream, that several streams on one file keep separate positions, and that a missing file raises
 * an error. The expected data is always the in-memory copy of what the fixture wrote to disk.
 */
#include "foundations/positional_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pelk/base.h"

namespace Pelk::Sorv2 {
namespace {

// The file is written before each test and removed after it. The process id in its name keeps test
// processes that run at the same time from overwriting each other's file.
class PositionalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = (std::filesystem::temp_directory_path() /
              ("sorv_positional_" + std::to_string(::getpid()) + ".bin"))
                 .string();
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    m_bytes.resize(10000);
    for (char& c : m_bytes) c = static_cast<char>(rng());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(m_path, std::ios::binary).write(m_bytes.data(), m_bytes.size());
  }
  void TearDown() override { std::filesystem::remove(m_path); }

  std::string m_path;
  std::string m_bytes;
};

TEST_F(PositionalFileTest, SeeksAndReadsLikeTheFile) {
  PositionalFile file(m_path);
  ASSERT_EQ(file.Size(), m_bytes.size());
  PositionalStream in(file);
  std::mt19937 rng(9);
  // Short reads inside and across the buffer, reads longer than it, and
  // seeks from the start, the current position and the end.
  for (int k = 0; k < 2000; ++k) {
    // Every tenth read takes 600 to 2599 bytes, the others 0 to 39.
    const size_t length = k % 10 == 0 ? 600 + rng() % 2000 : rng() % 40;
    // Leaves room for the whole read: the end is at most offset 9999 of 10000, so the stream must
    // still be good afterwards.
    const size_t at = rng() % (m_bytes.size() - length);
    switch (k % 3) {
      case 0:
        in.seekg(static_cast<std::streamoff>(at), std::ios::beg);
        break;
      case 1:
        // The offset is negative when the target lies before the current position.
        in.seekg(static_cast<std::streamoff>(at) - in.tellg(), std::ios::cur);
        break;
      default:
        // Both sides are made signed before the subtraction; as unsigned numbers the difference
        // would wrap around.
        in.seekg(static_cast<std::streamoff>(at) - static_cast<std::streamoff>(m_bytes.size()),
                 std::ios::end);
    }
    ASSERT_EQ(static_cast<size_t>(in.tellg()), at);
    std::string got(length, '\0');
    in.read(got.data(), static_cast<std::streamsize>(length));
    ASSERT_TRUE(in.good()) << "read " << length << " at " << at;
    ASSERT_EQ(got, m_bytes.substr(at, length)) << "read " << length << " at " << at;
    ASSERT_EQ(static_cast<size_t>(in.tellg()), at + length);
  }
}

TEST_F(PositionalFileTest, ReadPastTheEndFailsWithWhatWasThere) {
  PositionalFile file(m_path);
  PositionalStream in(file);
  in.seekg(-5, std::ios::end);
  std::string got(8, '\0');
  // Asks for 8 bytes where 5 are left: the read fails, yet the 5 bytes are delivered and counted.
  in.read(got.data(), 8);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(in.gcount(), 5);
  EXPECT_EQ(got.substr(0, 5), m_bytes.substr(m_bytes.size() - 5));
}

TEST_F(PositionalFileTest, ReadersOfOneFileDoNotMoveEachOther) {
  PositionalFile file(m_path);
  std::vector<std::thread> readers;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    // The reader number is captured by value because the loop goes on changing it while the thread
    // runs.
    readers.emplace_back([&, t] {
      PositionalStream in(file);
      for (size_t at = t; at + 16 < m_bytes.size(); at += 97) {
        in.seekg(static_cast<std::streamoff>(at));
        std::string got(16, '\0');
        in.read(got.data(), 16);
        // Each thread writes only its own element, so no lock is needed; the totals are read after
        // all threads have been joined.
        wrong[t] += got != m_bytes.substr(at, 16);
      }
    });
  }
  for (std::thread& r : readers) r.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "reader " << t;
}

TEST_F(PositionalFileTest, MissingFileRaises2004WithItsPath) {
  try {
    PositionalFile file(m_path + ".missing");
    FAIL() << "no exception";
  } catch (const FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), eErrFileRead);
    EXPECT_NE(std::string(e.what()).find(".missing"), std::string::npos);
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
