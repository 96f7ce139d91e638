// The sub-commands of the `sorv` tool. Each takes its parsed options, does
// its work, and raises CliError (or lets a library exception through) on
// failure; main() turns both into one sentence and a non-zero exit status.
#ifndef SORV_TOOLS_COMMANDS_H_
#define SORV_TOOLS_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pelk/sorv2/host/options.h"

namespace sorv {

struct GenOptions {
  uint64_t records = 20000;
  uint64_t queries = 2000;
  uint64_t seed = 1;
  std::string records_path = "records.csv";
  std::string queries_path = "queries.csv";
  std::string profile = "mixed";  // what the queries look like (sample_generator.h)
  bool quiet = false;
};

struct BuildOptions {
  BuildOptions();  // module size limits from the library's defaults

  std::string csv_path;
  std::string project_path;
  std::vector<std::string> columns;  // empty: every column but the key
  std::string key_column;            // empty: the first column
  char delimiter = ',';
  bool disk_mode = false;
  bool keep_case = false;
  // Module size limits.
  uint32_t min_hash_table;
  uint32_t max_ace_store;
  uint32_t max_text_store;
  bool quiet = false;
};

// Columns whose query words pair with the record words of any column of the
// group, each given as "col,col[,...]"; "none" alone: no groups. Empty:
// given_name with surname when the project searches both, so that names
// written in either order are found.
using ColumnGroups = std::vector<std::string>;

struct SearchOptions {
  std::string project_path;
  std::vector<std::string> terms;  // free words or column=words
  Pelk::Sorv2::Host::QueryOptions tuning;  // the host API's defaults
  ColumnGroups column_groups;
  bool json = false;
};

struct MatchOptions {
  std::string project_path;
  std::string queries_path;
  std::string out_path;
  std::string key_column;  // empty: the project's key column name
  std::string free_text;   // one column whose words search every field; empty: none
  char delimiter = ',';
  Pelk::Sorv2::Host::QueryOptions tuning;  // the host API's defaults
  ColumnGroups column_groups;
  bool quiet = false;
};

struct EvalOptions {
  std::string matches_path;
  std::string rule;         // "febrl" or "gen"; empty: guessed from the keys
  std::string report_path;  // HTML report to write; empty: none
};

struct InfoOptions {
  std::string project_path;
  bool json = false;
};

// What one request to `sorv serve` may ask for.
struct ServeLimits {
  uint64_t max_body_bytes = 1 << 20;
  uint32_t max_words = 64;     // words of one query
  uint32_t max_top = 100;      // results of one query
  uint32_t max_queries = 100;  // queries of one batch
};

struct ServeOptions {
  std::string project_path;
  std::string bind = "127.0.0.1";
  int port = 8080;       // 0: any free port (the one taken is printed)
  unsigned threads = 0;  // 0: one per core
  ServeLimits limits;
  bool quiet = false;
};

// The file beside a match output that records how many queries it took and
// how long; `eval` reads it for the queries per second.
std::string MatchStatsPath(const std::string& matches_path);

void RunGen(const GenOptions& options);
void RunBuild(const BuildOptions& options);
void RunSearch(const SearchOptions& options);
void RunMatch(const MatchOptions& options);
void RunEval(const EvalOptions& options);
void RunInfo(const InfoOptions& options);
void RunServe(const ServeOptions& options);

}  // namespace sorv

#endif  // SORV_TOOLS_COMMANDS_H_
