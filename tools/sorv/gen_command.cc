// `sorv gen`: writes a seeded sample of original records and of damaged
// copies to search with.
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/sorv/cli_error.h"
#include "tools/sorv/commands.h"
#include "tools/sorv/file_errors.h"
#include "tools/sorv/progress.h"
#include "tools/sorv/sample_generator.h"
#include "tools/sorv/csv_field.h"

namespace sorv {
namespace {

// Writes two CSV files, first the original records and then the damaged queries, from one seeded
// generator. Each file goes row by row through a large buffer into a temporary file, which
// replaces the output only after it has been closed without error. Options are checked before the
// first file is opened.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

template <class MakeRow>
void WriteCsv(const std::string& path, const std::vector<std::string>& columns, uint64_t count,
              const std::string& what, bool quiet, MakeRow make_row) {
  // Declared before the stream so that, when a throw unwinds, the stream is closed first and the
  // temporary file is removed afterwards.
  TemporaryOutput output(path);
  const std::string& temp = output.path();
  std::vector<char> buffer(1 << 20);  // outlives the stream that uses it
  std::unique_ptr<FILE, FileCloser> out(std::fopen(temp.c_str(), "wb"));
  if (!out) throw CliError("cannot write " + temp + ": the folder may be read-only");
  std::setvbuf(out.get(), buffer.data(), _IOFBF, buffer.size());
  std::string line;
  auto write_row = [&](const std::vector<std::string>& fields) {
    line.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) line.push_back(',');
      AppendCsvField(line, fields[i], ',');
    }
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size())
      throw CliError("cannot write " + temp + ": the disk may be full");
  };
  write_row(columns);
  Progress progress(what, "rows", quiet);
  // With a count of 0 the loop body never runs, so nothing divides by zero and the file holds just
  // the header.
  for (uint64_t i = 0; i < count; ++i) {
    write_row(make_row(i));
    progress.Update(i, static_cast<double>(i) / count);
  }
  // Closing flushes the last buffered bytes, so a full disk may show up only here; release() keeps
  // the deleter from closing the stream twice.
  if (std::fclose(out.release()) != 0)
    throw CliError("cannot write " + temp + ": the disk may be full");
  output.Publish();
}

}  // namespace

void RunGen(const GenOptions& options) {
  if (options.records == 0) throw CliError("--records must be at least 1");
  RefuseOutputOverInput(options.queries_path, options.records_path, "records file");
  const QueryProfile profile = ParseQueryProfile(options.profile);
  const SampleGenerator gen(options.seed);
  WriteCsv(options.records_path, SampleGenerator::Columns(), options.records, "records",
           options.quiet, [&](uint64_t i) { return gen.Original(i); });
  WriteCsv(options.queries_path, SampleGenerator::QueryColumns(profile), options.queries,
           "queries", options.quiet, [&](uint64_t i) { return gen.Query(i, options.records, profile); });
}

}  // namespace sorv
