// Helpers shared by the database tests: the caller's reference to a
// database, decimal strings, and a fresh folder per test.
#ifndef SORV_TESTS_DATABASE_DATABASE_TEST_UTIL_H_
#define SORV_TESTS_DATABASE_DATABASE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "pelk/ref.h"
#include "pelk/sorv2/database/record_search.h"

namespace Pelk::Sorv2 {

// The caller's reference to a database.
using Db = Ref<RecordSearch>;

inline std::u16string Num(uint64_t n) {
  std::u16string s;
  for (char c : std::to_string(n)) s += static_cast<char16_t>(c);
  return s;
}

// Gives every test an empty folder of its own, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string(test->test_suite_name()) + "_" + test->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string noLog_;
  std::filesystem::path dir_;
};

}  // namespace Pelk::Sorv2

#endif  // SORV_TESTS_DATABASE_DATABASE_TEST_UTIL_H_
