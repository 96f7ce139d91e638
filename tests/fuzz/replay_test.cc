// Replays the fuzz targets' seeds and every reproducer of a fault that
// fuzzing or damaged files found, through the targets' own entry points; a
// broken promise aborts the test. The damaged databases are also refused
// at load, each with the library's error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/fuzz_entries.h"
#include "pelk/sorv2.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/csv_reader.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Entry = std::function<void(std::string_view)>;

const std::map<std::string, Entry>& Targets() {
  static const std::map<std::string, Entry> targets = {
      {"database_stream", sorv_fuzz::DatabaseStream}, {"module_file", sorv_fuzz::ModuleFile},
      {"store_section", sorv_fuzz::StoreSection},     {"csv_file", sorv_fuzz::CsvFile},
      {"row_file", sorv_fuzz::RowFile}};
  return targets;
}

TEST(FuzzReplayTest, SeedsOfEveryTarget) {
  for (const auto& [name, entry] : Targets()) {
    const fs::path dir = fs::path(SORV_FUZZ_SEEDS_DIR) / name;
    size_t seeds = 0;
    for (const auto& file : fs::directory_iterator(dir)) {
      SCOPED_TRACE(file.path().string());
      entry(Bytes(file.path()));
      ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "no seeds for " << name;
  }
}

// A reproducer's extension names its target: .fuzz_database,
// .fuzz_module, .fuzz_section, .fuzz_csv, .fuzz_rows.
TEST(FuzzReplayTest, EveryReproducer) {
  const std::map<std::string, std::string> byExtension = {
      {".fuzz_database", "database_stream"}, {".fuzz_module", "module_file"},
      {".fuzz_section", "store_section"},    {".fuzz_csv", "csv_file"},
      {".fuzz_rows", "row_file"}};
  size_t replayed = 0;
  for (const auto& file : fs::directory_iterator(SORV_DAMAGED_DIR)) {
    const auto target = byExtension.find(file.path().extension().string());
    if (target == byExtension.end()) continue;
    SCOPED_TRACE(file.path().string());
    Targets().at(target->second)(Bytes(file.path()));
    ++replayed;
  }
  EXPECT_GE(replayed, 6u);
}

TEST(FuzzReplayTest, DamagedDatabasesAreRefusedAtLoad) {
  // Record counters of 1 and of 3,909,222,415 for 30 records, an occurrence
  // naming record 4,194,303, a key table starting at 2^31 slots, and a key
  // table that misses a stored string of the open module.
  for (const char* name :
       {"db_record_count_1", "db_record_count_huge", "db_search_segv",
        "db_huge_min_hash_table", "db_resave_unloadable"}) {
    std::istringstream in(Bytes(fs::path(SORV_DAMAGED_DIR) / (std::string(name) +
                                                               ".fuzz_database")),
                          std::ios::binary);
    try {
      Pelk::Sorv2::RecordSearch::Create(&in, false, std::string())->Release();
      ADD_FAILURE() << name << " loaded";
    } catch (const Pelk::Sorv2::SorvException& e) {
      EXPECT_EQ(e.GetErrorId(), 507) << name;
    }
  }
}

TEST(FuzzReplayTest, CsvHeaderWithInvalidUtf8IsRefused) {
  const fs::path path = fs::path(SORV_DAMAGED_DIR) / "csv_header_invalid_utf8_leak.fuzz_csv";
  // The reader's buffer is released on the way out (LeakSanitizer checks
  // it in the sanitizer build).
  EXPECT_THROW(sorv::CsvReader(path.string(), ','), sorv::CliError);
}

}  // namespace
