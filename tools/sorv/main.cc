// sorv: build a fuzzy record-search project from a CSV file and search it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/version.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/query_option_ranges.h"
#include "tools/sorv/file_errors.h"

namespace {

// Describes the command line to CLI11, lets it fill one options struct per subcommand, and then
// runs the subcommand that was given. Range checks are validators that run during parsing, so a
// bad number is reported before any command starts. The tuning options of search and match come
// from shared tables and not from code written twice. Delimiters are parsed as text and turned
// into one character just before their command runs. Errors thrown by a command end as one line on
// standard error and exit status 1.
char ParseDelimiter(const std::string& text) {
  // The first form is a backslash followed by the letter t, as a shell passes it on. It must be
  // tested before the length check, which would refuse both names.
  if (text == "\\t" || text == "tab") return '\t';
  // The size counts bytes, so an empty text is refused and so is a single non-ASCII character in
  // UTF-8.
  if (text.size() != 1) throw sorv::CliError("the delimiter must be one character (or \\t)");
  return text[0];
}

// A range check whose failure reads as one sentence about the option.
template <class T>
CLI::Validator Between(T low, T high) {
  // CLI11 takes an empty string as success and any other as the error message. The bounds are
  // captured by value because the validator is called long after this function has returned.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        T value{};
        // The range test is negated as a whole so that a floating-point NaN, for which both
        // comparisons are false, is refused too.
        if (!CLI::detail::lexical_cast(text, value) || !(value >= low && value <= high))
          return "must be a number from " + CLI::detail::to_string(low) + " to " +
                 CLI::detail::to_string(high) + ", not " + text;
        return std::string();
      },
      "from " + CLI::detail::to_string(low) + " to " + CLI::detail::to_string(high));
}

// Adds an option whose help ends with its default, read from the variable
// the option sets, so the help always shows the default in force.
template <class T>
CLI::Option* AddValue(CLI::App* cmd, const std::string& name, T& value, const std::string& help) {
  // The default is read now, at registration, so `value` must already hold it. CLI11 keeps a
  // reference to the variable and writes to it while parsing, so it must also outlive the parse.
  std::string shown;
  // An enum is shown as its number, which is also the form that RangeOf checks.
  if constexpr (std::is_enum_v<T>)
    shown = std::to_string(static_cast<std::underlying_type_t<T>>(value));
  else
    shown = CLI::detail::to_string(value);
  return cmd->add_option(name, value, help + " (default: " + shown + ")");
}

// A check that the value is one of `allowed`, failing with one sentence.
CLI::Validator OneOf(std::vector<int> allowed) {
  std::string list;
  // Builds the text once for both the message and the help: 1, 2 and 4 become "1, 2, 4".
  for (int v : allowed) list += (list.empty() ? "" : ", ") + std::to_string(v);
  return CLI::Validator(
      [allowed, list](std::string& text) -> std::string {
        int value = 0;
        // Text that is no integer falls through to the same message as a number that is not in the
        // list.
        if (CLI::detail::lexical_cast(text, value))
          for (int v : allowed)
            if (v == value) return std::string();
        return "must be one of " + list + ", not " + text;
      },
      "one of " + list);
}

// The check of a query option's range on the command line, parsing the
// text as the type of the member it sets.
template <class T>
CLI::Validator RangeOf(const sorv::QueryNumberOption& o) {
  // A list of allowed values takes precedence; low and high are then not looked at.
  if (!o.one_of.empty()) return OneOf(std::vector<int>(o.one_of.begin(), o.one_of.end()));
  if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    // The check works on the underlying integer, so the text is parsed as a number and the bounds
    // can be printed.
    return Between(static_cast<U>(o.low), static_cast<U>(o.high));
  } else {
    return Between(static_cast<T>(o.low), static_cast<T>(o.high));
  }
}

// Adds the tuning options to one subcommand, writing straight into `t` and `groups`. Both must
// live until the command line has been parsed.
void AddTuning(CLI::App* cmd, Pelk::Sorv2::Host::QueryOptions& t, sorv::ColumnGroups& groups) {
  cmd->add_option("--group", groups,
                  "Columns whose words pair across the group, as col,col (repeatable; "
                  "\"none\": no groups; default: given_name,surname when both are searched)");
  // The field is a variant of member pointers; visiting it gives the lambda the member's real
  // type, which then decides how the default is shown and how the text is checked.
  for (const sorv::QueryNumberOption& o : sorv::QueryNumberOptions())
    std::visit(
        [&](auto member) {
          AddValue(cmd, sorv::OptionFlag(o.key), t.*member, std::string(o.help))
              ->check(RangeOf<std::remove_reference_t<decltype(t.*member)>>(o));
        },
        o.field);
  // A fresh object tells which state of each switch is the default, whatever `t` holds.
  const Pelk::Sorv2::Host::QueryOptions defaults;
  for (const sorv::QueryFlagOption& o : sorv::QueryFlagOptions()) {
    const auto add = [&](std::string_view key, std::string_view help, bool on) {
      // The callback runs during parsing, after this function has returned, so `t` and the table
      // entry `o` are held by reference and must still exist then. `on` is a local and is copied.
      cmd->add_flag_callback(sorv::OptionFlag(key), [&t, &o, on] { o.set(t, on); },
                             std::string(help) + (o.get(defaults) == on ? " (the default)" : ""));
    };
    // A switch with an off key gets two flags, one for each state, and the help marks the one that
    // matches the default.
    if (!o.off_key.empty()) add(o.off_key, o.off_help, false);
    add(o.key, o.help, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"sorv: fuzzy search of records for people, companies and addresses"};
  // Exactly one subcommand is required, so a successful parse leads to one of the runs at the end
  // of main.
  app.require_subcommand(1);
  // A usage error is one line, like every other error of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "sorv: " + std::string(e.what()) + " (--help lists the options)\n";
  });
  app.set_version_flag("--version", std::string("sorv with libPelkRecSrch64 ") +
                                        Pelk::Sorv2::LibraryVersion());

  // The options structs are locals of main because CLI11 holds references to their members until
  // parsing is done.
  sorv::GenOptions gen;
  auto* gen_cmd = app.add_subcommand("gen", "Write seeded sample records and damaged queries");
  AddValue(gen_cmd, "--records", gen.records, "Original records to write (rows)")
      ->check(Between<uint64_t>(1, 1000000000));
  // Unlike the records, the queries may be 0; their file then has a header and no rows.
  AddValue(gen_cmd, "--queries", gen.queries, "Damaged copies of them to write (rows)")
      ->check(Between<uint64_t>(0, 1000000000));
  AddValue(gen_cmd, "--seed", gen.seed, "Seed of the generator: the same seed, the same files");
  AddValue(gen_cmd, "--out-records", gen.records_path, "CSV file of the records");
  AddValue(gen_cmd, "--out-queries", gen.queries_path, "CSV file of the queries");
  AddValue(gen_cmd, "--profile", gen.profile,
           "Damage of the queries: mixed, name-place, swapped (names exchanged, no numbers), "
           "heavy (4-6 damages) or free-text (one column \"text\")");
  gen_cmd->add_flag("--quiet", gen.quiet, "No progress on standard error");

  sorv::BuildOptions build;
  // Kept as a string because the option also accepts names longer than one character; set before
  // AddValue so that the help shows the comma.
  std::string build_delim = ",";
  auto* build_cmd = app.add_subcommand("build", "Build a project from a CSV file");
  build_cmd->add_option("csv", build.csv_path, "CSV file with a header line")->required();
  build_cmd->add_option("project", build.project_path, "Project file to write")->required();
  // The delimiter makes CLI11 split one argument, so "a,b" becomes two columns.
  build_cmd->add_option("--columns", build.columns,
                        "Columns to search, comma-separated (default: every column but the key)")
      ->delimiter(',');
  build_cmd->add_option("--key", build.key_column,
                        "Column that names a record in results (default: the first column)");
  AddValue(build_cmd, "--delimiter", build_delim, "Field delimiter: one character, or \\t");
  build_cmd->add_flag("--disk", build.disk_mode,
                      "Keep the modules in module files beside the project, not in memory");
  build_cmd->add_flag("--keep-case", build.keep_case, "Store words as written, not lower-cased");
  // The hexadecimal bound appears in decimal in the help and in the error message, as 1073741824.
  AddValue(build_cmd, "--min-hash-table", build.min_hash_table,
                        "Starting size of a module's key table (entries)")
      ->check(Between<uint32_t>(1, 0x40000000));
  AddValue(build_cmd, "--max-ace-store", build.max_ace_store,
                        "Strings in a module's approximate index before a new module starts")
      ->check(Between<uint32_t>(1, 0x1000000));
  AddValue(build_cmd, "--max-text-store", build.max_text_store,
                        "Distinct strings in a module before a new module starts")
      ->check(Between<uint32_t>(1, 0x1000000));
  build_cmd->add_flag("--quiet", build.quiet, "No progress on standard error (the report of what was built still goes to standard output)");

  sorv::SearchOptions search;
  auto* search_cmd = app.add_subcommand("search", "Search a project with one query");
  search_cmd->add_option("project", search.project_path, "Project file")->required();
  search_cmd->add_option("terms", search.terms,
                         "Words to search any column, or column=words for one column")
      ->required();
  search_cmd->add_flag("--json", search.json, "Print the results as JSON");
  AddTuning(search_cmd, search.tuning, search.column_groups);

  sorv::MatchOptions match;
  std::string match_delim = ",";
  auto* match_cmd = app.add_subcommand("match", "Search a project with every row of a CSV file");
  match_cmd->add_option("project", match.project_path, "Project file")->required();
  match_cmd->add_option("queries", match.queries_path,
                        "Query CSV file: its key column and any of the project's columns")
      ->required();
  match_cmd->add_option("out", match.out_path, "Output CSV file, one row per result")->required();
  match_cmd->add_option("--key", match.key_column,
                        "Key column of the query file (default: the project's key column)");
  match_cmd->add_option("--free-text", match.free_text,
                        "The query file's one column of free text, searched against every field");
  AddValue(match_cmd, "--delimiter", match_delim,
                        "Field delimiter of the query file: one character, or \\t");
  match_cmd->add_flag("--quiet", match.quiet, "No progress and no summary on standard error");
  AddTuning(match_cmd, match.tuning, match.column_groups);

  sorv::EvalOptions eval;
  auto* eval_cmd = app.add_subcommand("eval", "Recall of a match output");
  eval_cmd->add_option("matches", eval.matches_path, "Output of sorv match")->required();
  eval_cmd->add_option("--rule", eval.rule,
                       "Ground truth: febrl (rec-N-org of rec-N-dup-K) or gen (gN of gN-qK); "
                       "default: the rule the first key follows")
      ->check(CLI::IsMember({"febrl", "gen"}));
  eval_cmd->add_option("--report", eval.report_path,
                       "Also write an HTML page with charts of recall and scores");

  sorv::InfoOptions info;
  auto* info_cmd = app.add_subcommand("info", "What a project holds");
  info_cmd->add_option("project", info.project_path, "Project file")->required();
  info_cmd->add_flag("--json", info.json, "Print JSON");

  sorv::ServeOptions serve;
  auto* serve_cmd = app.add_subcommand(
      "serve", "Answer searches of a project over HTTP: a JSON API and a search page");
  serve_cmd->add_option("project", serve.project_path, "Project file")->required();
  // The bounds are plain ints here, so the text is checked as an int whatever the type of the
  // member.
  AddValue(serve_cmd, "--port", serve.port, "TCP port to listen on (0 takes a free one)")
      ->check(Between(0, 65535));
  AddValue(serve_cmd, "--bind", serve.bind, "Address to listen on");
  AddValue(serve_cmd, "--threads", serve.threads, "Threads answering requests (0 = one per core)")
      ->check(Between(0u, 1024u));
  // The shift is done on a 64-bit value because 1 << 32 does not fit an int; the bound is
  // 4294967296 bytes.
  AddValue(serve_cmd, "--max-body", serve.limits.max_body_bytes,
           "Largest request body accepted (bytes)")
      ->check(Between<uint64_t>(1, uint64_t{1} << 32));
  AddValue(serve_cmd, "--max-words", serve.limits.max_words, "Most words of one query")
      ->check(Between<uint32_t>(1, 100000));
  // Takes its range from the query option "top", so the server's ceiling cannot be set outside
  // what that option itself allows.
  AddValue(serve_cmd, "--max-top", serve.limits.max_top, "Most results of one query (records)")
      ->check(RangeOf<uint32_t>(sorv::QueryNumberOptionNamed("top")));
  AddValue(serve_cmd, "--max-queries", serve.limits.max_queries, "Most queries of one batch")
      ->check(Between<uint32_t>(1, 100000));
  serve_cmd->add_flag("--quiet", serve.quiet, "No messages on standard error");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version; exit() prints the fitting text and returns 0 for
    // those and a nonzero code for a usage error.
    return app.exit(e);
  }

  try {
    // A subcommand converts to true when it was given on the command line.
    if (*gen_cmd) sorv::RunGen(gen);
    if (*build_cmd) {
      // Done inside this try block so that a bad delimiter is reported like any other CliError.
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
    if (*serve_cmd) sorv::RunServe(serve);
  } catch (const sorv::CliError& e) {
    std::fprintf(stderr, "sorv: %s\n", e.what());
    return 1;
  } catch (const Pelk::BaseException& e) {
    // No file path is known at this level, so the text comes from the error alone.
    std::fprintf(stderr, "sorv: %s\n", sorv::LibraryErrorText(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    // The most general handler stands last, since an earlier one would catch the exceptions meant
    // for the handlers above; it takes standard errors such as std::bad_alloc.
    std::fprintf(stderr, "sorv: %s\n", e.what());
    return 1;
  }
  return 0;
}
