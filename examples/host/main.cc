// A small host of the record-search library: builds a database of a few
// people, searches it with a misspelt query, saves and reopens it, and
// reports a library error the way a host catches it. The words of the
// command line, if any, are classified into string types.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pelk/sorv2.h"
#include "pelk/sorv2/host.h"

using namespace Pelk::Sorv2::Host;

namespace {

struct Person {
  uint64_t id;
  const char* given;  // field 1
  const char* surname;  // field 2
  const char* town;  // field 3
};

constexpr Person kPeople[] = {
    {101, "Anna", "Meier", "Berlin"},
    {102, "Hans", "Mueller", "Hamburg"},
    {103, "Anna", "Maier", "Bremen"},
    {104, "Peter", "Schmidt", "Berlin"},
};

void PrintHits(const Query& query, const Results& results) {
  for (const Hit& hit : results) {
    std::printf("found record %llu score %.3f:", static_cast<unsigned long long>(hit.record_id),
                hit.score);
    for (const MatchedWord& m : hit.matched)
      std::printf(" %s=field %u word %u (%.2f)",
                  Pelk::Sorv2::Utf16ToUtf8(query.words()[m.query_word].text).c_str(), m.field_id,
                  m.word_in_field + 1, m.score);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto word = Pelk::Sorv2::Utf8ToUtf16(argv[i]);
    if (!word) {
      std::printf("%s: not UTF-8\n", argv[i]);
      continue;
    }
    std::printf("%s: string type %d\n", argv[i],
                static_cast<int>(Pelk::Sorv2::RecordSearch::GetStrType(*word, 4)));
  }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pelk_host_example_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "people.db").string();
  try {
    Database db = Database::Create(path);
    for (const Person& p : kPeople)
      db.AddRecord(p.id, {{1, p.given}, {2, p.surname}, {3, p.town}});
    db.Finish();
    db.Save();
    std::printf("records: %llu\n", static_cast<unsigned long long>(db.record_count()));

    // "Mueler Hamburg": a letter lost in the surname. Text is split into
    // words and lower-cased like the records' text.
    const Database reopened = Database::Open(path);
    Query query;
    query.AddField(2, "Mueler").AddField(3, "Hamburg");
    PrintHits(query, reopened.Search(query));
  } catch (const Pelk::BaseException& e) {  // every library error; also a std::exception
    std::printf("unexpected error %d: %s\n", static_cast<int>(e.GetErrorId()), e.what());
    return 1;
  }

  // A database file from a newer version of the library is refused. (The
  // file's checksum trailer is cut off first: with it, the changed byte
  // would be refused as damage before its version is read.)
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 12);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.put(5);
  }
  try {
    Database::Open(path);
    std::printf("unexpected: a newer database file was accepted\n");
    return 1;
  } catch (const Pelk::BaseException& e) {
    std::printf("error %d: %s\n", static_cast<int>(e.GetErrorId()), e.what());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
