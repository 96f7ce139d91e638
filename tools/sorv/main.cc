// sorv: build a fuzzy record-search project from a CSV file and search it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "pelk/base.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"

namespace {

char ParseDelimiter(const std::string& text) {
  if (text == "\\t" || text == "tab") return '\t';
  if (text.size() != 1) throw sorv::CliError("the delimiter must be one character (or \\t)");
  return text[0];
}

void AddTuning(CLI::App* cmd, Pelk::Sorv2::Host::QueryOptions& t) {
  using Pelk::Sorv2::Host::FieldMatching;
  using Pelk::Sorv2::Host::Splitting;
  cmd->add_option("--top", t.top, "Most results per query")->capture_default_str();
  cmd->add_option("--threshold", t.threshold, "Minimum record score, 0..1")->capture_default_str();
  cmd->add_option("--search-type", t.search_type,
                  "0 exact only, 1 approximate, 2 approximate confirmed by edit distance")
      ->capture_default_str();
  cmd->add_option("--string-threshold", t.string_threshold,
                  "Percent similarity a confirmed approximate word needs")
      ->capture_default_str();
  cmd->add_option("--ace-threshold", t.ace_threshold, "Pre-filter of the approximate index, 0..1")
      ->capture_default_str();
  cmd->add_option("--max-ace-results", t.max_ace_results, "Approximate candidates per word")
      ->capture_default_str();
  cmd->add_option("--evaluation", t.evaluation, "Record score combination: 0, 1 or 2")
      ->capture_default_str();
  cmd->add_option("--weight-eval", t.weight_eval, "Target-weight evaluation of record words")
      ->capture_default_str();
  cmd->add_flag_callback("--any-field", [&t] { t.field_matching = FieldMatching::kAnyField; },
                         "Match every query word against every field");
  cmd->add_flag_callback("--no-split", [&t] { t.splitting = Splitting::kWholeQuery; },
                         "Never split a query into rare and frequent words");
  cmd->add_flag_callback("--no-short-words", [&t] { t.short_words = false; },
                         "Short words match only what the approximate index finds, not every "
                         "string one or two typing errors away");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"sorv: fuzzy search of records for people, companies and addresses"};
  app.require_subcommand(1);

  sorv::GenOptions gen;
  auto* gen_cmd = app.add_subcommand("gen", "Write seeded sample records and damaged queries");
  gen_cmd->add_option("--records", gen.records, "Number of original records")->capture_default_str();
  gen_cmd->add_option("--queries", gen.queries, "Number of damaged copies")->capture_default_str();
  gen_cmd->add_option("--seed", gen.seed, "Seed")->capture_default_str();
  gen_cmd->add_option("--out-records", gen.records_path, "Records file")->capture_default_str();
  gen_cmd->add_option("--out-queries", gen.queries_path, "Queries file")->capture_default_str();
  gen_cmd->add_option("--profile", gen.profile,
                      "Queries: mixed, name-place, swapped (names exchanged, no numbers), "
                      "heavy (4-6 damages) or free-text")
      ->capture_default_str();
  gen_cmd->add_flag("--quiet", gen.quiet, "No progress on standard error");

  sorv::BuildOptions build;
  std::string build_delim = ",";
  auto* build_cmd = app.add_subcommand("build", "Build a project from a CSV file");
  build_cmd->add_option("csv", build.csv_path, "CSV file with a header line")->required();
  build_cmd->add_option("project", build.project_path, "Project file to write")->required();
  build_cmd->add_option("--columns", build.columns, "Columns to search (default: all but the key)")
      ->delimiter(',');
  build_cmd->add_option("--key", build.key_column, "Key column (default: the first)");
  build_cmd->add_option("--delimiter", build_delim, "Field delimiter")->capture_default_str();
  build_cmd->add_flag("--disk", build.disk_mode, "Keep modules in module files");
  build_cmd->add_flag("--keep-case", build.keep_case, "Do not lower-case words");
  build_cmd->add_option("--min-hash-table", build.min_hash_table, "Starting key table size");
  build_cmd->add_option("--max-ace-store", build.max_ace_store, "Module limit of indexed strings");
  build_cmd->add_option("--max-text-store", build.max_text_store, "Module limit of distinct strings");
  build_cmd->add_flag("--quiet", build.quiet, "No progress on standard error");

  sorv::SearchOptions search;
  auto* search_cmd = app.add_subcommand("search", "Search a project with one query");
  search_cmd->add_option("project", search.project_path, "Project file")->required();
  search_cmd->add_option("terms", search.terms, "Free words, or column=words")->required();
  search_cmd->add_flag("--json", search.json, "Print JSON");
  AddTuning(search_cmd, search.tuning);

  sorv::MatchOptions match;
  std::string match_delim = ",";
  auto* match_cmd = app.add_subcommand("match", "Search a project with every row of a CSV file");
  match_cmd->add_option("project", match.project_path, "Project file")->required();
  match_cmd->add_option("queries", match.queries_path, "Query CSV file")->required();
  match_cmd->add_option("out", match.out_path, "Output CSV file")->required();
  match_cmd->add_option("--key", match.key_column, "Key column of the query file");
  match_cmd->add_option("--delimiter", match_delim, "Field delimiter of the query file")
      ->capture_default_str();
  match_cmd->add_flag("--quiet", match.quiet, "No progress on standard error");
  AddTuning(match_cmd, match.tuning);

  sorv::EvalOptions eval;
  auto* eval_cmd = app.add_subcommand("eval", "Recall of a match output");
  eval_cmd->add_option("matches", eval.matches_path, "Output of sorv match")->required();
  eval_cmd->add_option("--rule", eval.rule, "Ground truth: febrl or gen (default: from the keys)");

  sorv::InfoOptions info;
  auto* info_cmd = app.add_subcommand("info", "What a project holds");
  info_cmd->add_option("project", info.project_path, "Project file")->required();
  info_cmd->add_flag("--json", info.json, "Print JSON");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (*gen_cmd) sorv::RunGen(gen);
    if (*build_cmd) {
      build.delimiter = ParseDelimiter(build_delim);
      sorv::RunBuild(build);
    }
    if (*search_cmd) sorv::RunSearch(search);
    if (*match_cmd) {
      match.delimiter = ParseDelimiter(match_delim);
      sorv::RunMatch(match);
    }
    if (*eval_cmd) sorv::RunEval(eval);
    if (*info_cmd) sorv::RunInfo(info);
  } catch (const sorv::CliError& e) {
    std::fprintf(stderr, "sorv: %s\n", e.what());
    return 1;
  } catch (const Pelk::BaseException& e) {
    std::fprintf(stderr, "sorv: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorv: %s\n", e.what());
    return 1;
  }
  return 0;
}
