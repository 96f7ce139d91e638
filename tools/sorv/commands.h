// The sub-commands of the `sorv` tool. Each takes its parsed options, does
// its work, and raises CliError (or lets a library exception through) on
// failure; main() turns both into one sentence and a non-zero exit status.
#ifndef SORV_TOOLS_COMMANDS_H_
#define SORV_TOOLS_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace sorv {

struct GenOptions {
  uint64_t records = 20000;
  uint64_t queries = 2000;
  uint64_t seed = 1;
  std::string records_path = "records.csv";
  std::string queries_path = "queries.csv";
  bool quiet = false;
};

struct BuildOptions {
  std::string csv_path;
  std::string project_path;
  std::vector<std::string> columns;  // empty: every column but the key
  std::string key_column;            // empty: the first column
  char delimiter = ',';
  bool disk_mode = false;
  bool keep_case = false;
  // Module size limits; 0 keeps the library default.
  uint32_t min_hash_table = 0;
  uint32_t max_ace_store = 0;
  uint32_t max_text_store = 0;
  bool quiet = false;
};

// The query parameters a user tunes; negative or empty means "library
// default".
struct SearchTuning {
  uint32_t top = 10;
  double threshold = 0.25;      // minimum record score; negative: the library default
  int search_type = -1;         // 0 exact, 1 approximate, 2 approximate verified
  int string_threshold = -1;    // percent a verified approximate match needs
  double ace_threshold = -1;    // approximate index pre-filter
  int max_ace_results = -1;     // approximate candidates per word
  int evaluation = -1;          // record score combination (0, 1, 2)
  int weight_eval = -1;         // target-weight evaluation
  bool any_field = false;       // match query words against every field
  bool no_split = false;        // never split a query into rare and frequent words
};

struct SearchOptions {
  std::string project_path;
  std::vector<std::string> terms;  // free words or column=words
  SearchTuning tuning;
  bool json = false;
};

struct MatchOptions {
  std::string project_path;
  std::string queries_path;
  std::string out_path;
  std::string key_column;  // empty: the project's key column name
  char delimiter = ',';
  SearchTuning tuning;
  bool quiet = false;
};

struct EvalOptions {
  std::string matches_path;
  std::string rule;  // "febrl" or "gen"; empty: guessed from the keys
};

struct InfoOptions {
  std::string project_path;
  bool json = false;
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

}  // namespace sorv

#endif  // SORV_TOOLS_COMMANDS_H_
