/*
 * Feeds arbitrary bytes to the readers of databases, modules, store sections, CSV files and row
 * files, and works with whatever loads. Exceptions of the library or the tool end an attempt
 * quietly, while a failed round trip or a record of the wrong width goes to Finding, which aborts.
 * Readers that take a path get the bytes through a TempFile, the others through a string stream.
 * SearchAll runs the same queries on databases and modules alike.
 */
#include "fuzz/fuzz_entries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/ref.h"
#include "pelk/sorv2.h"
#include "tools/sorv/cli_error.h"
#include "tools/sorv/csv_reader.h"
#include "tools/sorv/row_store.h"

namespace sorv_fuzz {

namespace {

using Pelk::BaseException;
using Pelk::Ref;
using namespace Pelk::Sorv2;

// Reports a broken promise; libFuzzer keeps the input that led here.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  // Aborting instead of throwing keeps a finding out of reach of the callers' catch blocks; the
  // check in CsvFile, for one, sits inside a try.
  std::abort();
}


// A file of the process's temporary folder holding `bytes`, removed when
// the object goes.
class TempFile {
 public:
  // The process ID keeps parallel fuzz processes apart: process 4711 with ".csv" writes
  // sorv_fuzz_4711.csv. Within one process, two live objects need different suffixes, or they
  // would share one file.
  TempFile(std::string_view bytes, const char* suffix)
      : path_((std::filesystem::temp_directory_path() /
               ("sorv_fuzz_" + std::to_string(::getpid()) + suffix))
                  .string()) {
    // The stream closes when the constructor ends, so the bytes are flushed before a reader opens
    // the path.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Finding("cannot write the temporary file");
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // A copy would remove the file while the other object still names it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Words of the seed databases, their near misses and a few others.
constexpr const char16_t* kWords[] = {u"meier", u"street17", u"streat170", u"10221",
                                      u"novak", u"schmidt",  u"2001",      u"berg"};

// Searches with single words and with two-word queries, each word with
// another search type; errors of damaged data are allowed, a crash is not.
template <class Searchable>
void SearchAll(Searchable& target) {
  // The search type cycles 0, 1, 2 with i, and odd values of i add a second word from three places
  // on, wrapping at the end: i = 7 searches with type 1 for "berg" and "streat170". Both the
  // one-word and the two-word queries meet all three types.
  for (size_t i = 0; i < std::size(kWords); ++i) {
    Ref<Pelk::SorvQuery> query(Pelk::SorvQuery::Create(Pelk::eQueryTypeBoth));
    query->GetQueryParams().SetSearchType(static_cast<eDatabaseSearchType>(i % 3));
    query->InsertQueryWord(kWords[i], 1.0f, eStrType{}, 0, 0);
    if (i % 2 == 1) {
      query->InsertQueryWord(kWords[(i + 3) % std::size(kWords)], 1.0f, eStrType{}, 1, 0);
    }
    try {
      Ref<ResultsStore> results(target.SearchForRecord(query.get()));
    } catch (const BaseException&) {
    }
  }
}

std::string Saved(RecordSearch& db) {
  std::ostringstream out(std::ios::binary);
  try {
    db.Save(&out);
  } catch (const BaseException&) {
    // Only databases that loaded get here, so a refusal to save is a finding and not an expected
    // error.
    Finding("a loaded database could not be saved");
  }
  return out.str();
}

Ref<RecordSearch> LoadSaved(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  try {
    return Ref<RecordSearch>(RecordSearch::Create(&in, false, std::string()));
  } catch (const BaseException&) {
    Finding("the library refused a database it saved itself");
  }
}

}  // namespace

void DatabaseStream(std::string_view bytes) {
  Ref<RecordSearch> db;
  {
    // The stream ends with this block, before the database is searched and saved, so the loaded
    // database must not depend on it.
    std::istringstream in{std::string(bytes), std::ios::binary};
    try {
      db.reset(RecordSearch::Create(&in, false, std::string()));
    } catch (const BaseException&) {
      return;
    }
  }
  SearchAll(*db);
  // What was loaded saves to a stream that loads, and after one more round
  // saves to the same bytes again. (The first round may still change
  // sizing hints: an open module's node capacity is loaded as at most what
  // the rest of the stream could fill.)
  const std::string first = Saved(*LoadSaved(Saved(*db)));
  if (Saved(*LoadSaved(first)) != first) Finding("a saved database changed when loaded again");

  // Loaded data may still refuse the new record, which ends the run quietly. The save and load
  // that follow stand outside this try, because after a successful insertion their failure is a
  // finding.
  try {
    db->InsertRecordHead(1u << 20);
    db->InsertItem(u"street17", 1, eStrType{}, false);
    db->InsertItem(u"meier", 2, eStrType{}, false);
    db->InsertRecord();
  } catch (const BaseException&) {
    return;
  }
  Ref<RecordSearch> again = LoadSaved(Saved(*db));
  SearchAll(*again);
}

void ModuleFile(std::string_view bytes) {
  // Declared before the modules, so the file is removed only after the module reading it is gone.
  const TempFile file(bytes, ".tqm");
  {
    Taker2Parameters disk;
    disk.SetACEDiskMode(true);
    disk.SetTextStoreDiskMode(true);
    disk.SetFieldStoreDiskMode(true);
    disk.SetHashVTableDiskMode(true);
    disk.SetDataStoreDiskMode(true);
    try {
      Maestro module(disk, file.path(), false, std::string());
      SearchAll(module);
    } catch (const BaseException&) {
    }
  }
  // The second attempt has its own try, so bytes refused in disk mode are still tried in memory.
  Taker2Parameters memory;
  std::istringstream in{std::string(bytes), std::ios::binary};
  try {
    Maestro module(memory, &in, false, std::string());
    SearchAll(module);
  } catch (const BaseException&) {
  }
}

void StoreSection(std::string_view bytes) {
  if (bytes.empty()) return;
  // Where char is signed, a byte of 0x80 or more would be negative without this cast, and the
  // remainder below could match no numbered case.
  const unsigned char pick = static_cast<unsigned char>(bytes[0]);
  const bool diskMode = (pick & 0x80) != 0;
  std::istringstream in{std::string(bytes.substr(1)), std::ios::binary};
  // Caps the items read back, so that a section claiming a huge size cannot stretch a single run.
  constexpr uint32_t kReadBack = 64;
  try {
    switch (pick % 5) {
      case 0: {
        TextStore store(&in, diskMode);
        for (uint32_t id = 0; id < store.GetSize() && id < kReadBack; ++id) {
          unsigned char len = 0;
          // The caller owns the copy and gives it back with free, not delete.
          std::free(store.GetTextItemCopy(id, &len));
        }
        break;
      }
      case 1: {
        HashVTable table(&in, diskMode);
        for (uint32_t key : {0u, 1u, 4200035171u, 170049006u, 0xFFFFFFFFu}) {
          if (diskMode) {
            // Disk-mode lookups take the stream again, so it has to outlive the table.
            table.Find(&in, key);
          } else {
            table.Find(key);
          }
        }
        break;
      }
      case 2: {
        FieldStore store(&in, diskMode);
        for (uint32_t id = 0; id < store.GetSize() && id < kReadBack; ++id) {
          const ListElements list = diskMode ? store.Occurrences(&in, id) : store.Occurrences(id);
        }
        break;
      }
      case 3: {
        Taker2Parameters params;
        ACE index(params, &in);
        QueryParameters qp;
        std::vector<ResItem> found;
        for (const char16_t* word : kWords) {
          // The length is passed as one byte; the longest entry of kWords has 9 characters, so the
          // cast loses nothing.
          const std::u16string w(word);
          index.Search(static_cast<uint8_t>(w.size()), w.c_str(), found, qp);
        }
        break;
      }
      default: {
        Taker2Parameters params;
        DataStore store(params);
        store.Load(&in, diskMode);
        std::vector<uint32_t> fields, counts;
        float logLen = 0, lenFreq = 0;
        for (uint32_t rec = 0; rec < store.GetRecordCount() && rec < kReadBack; ++rec) {
          if (diskMode) {
            store.GetFieldAttributes(&in, rec, fields, counts, logLen, lenFreq);
          } else {
            store.GetFieldAttributes(rec, fields, counts, logLen, lenFreq);
          }
        }
        break;
      }
    }
  } catch (const BaseException&) {
  }
}

void CsvFile(std::string_view bytes) {
  const TempFile file(bytes, ".csv");
  try {
    sorv::CsvReader reader(file.path(), ',');
    std::vector<std::string> fields;
    while (reader.Next(fields)) {
      // Next has to deliver as many fields as the header has: under a header of four columns, a
      // record of three or five is a finding.
      if (fields.size() != reader.header().size()) Finding("a record of another width");
    }
  } catch (const sorv::CliError&) {
  }
}

void RowFile(std::string_view bytes) {
  const TempFile file(bytes, ".rows");
  try {
    sorv::RowStoreReader rows(file.path());
    // Row IDs start at 1, so a file of three rows is read as 1, 2, 3; at most 64 rows are read.
    for (uint64_t id = 1; id <= rows.size() && id <= 64; ++id) rows.Row(id);
  } catch (const sorv::CliError&) {
  }
}

}  // namespace sorv_fuzz
