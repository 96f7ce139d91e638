// Writes the seed inputs of the fuzz targets: small files as the library
// and the tool write them. Run it with the seed folder (fuzz/seeds) as its
// argument to make the committed seeds again.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/ref.h"
#include "pelk/sorv2.h"
#include "tools/sorv/row_store.h"

namespace {

using Pelk::Adopt;
using Pelk::Ref;
using namespace Pelk::Sorv2;
namespace fs = std::filesystem;

std::u16string Num(uint64_t n) {
  std::u16string s;
  for (char c : std::to_string(n)) s += static_cast<char16_t>(c);
  return s;
}

// Person-like records: repeated names, new street numbers and postcodes.
void InsertPeople(RecordSearch* db, uint64_t first, uint64_t count) {
  static const char16_t* const kNames[] = {u"meier", u"schmidt", u"jensen", u"olsen",
                                           u"weber", u"novak",   u"berg"};
  for (uint64_t id = first; id < first + count; ++id) {
    db->InsertRecordHead(id);
    db->InsertItem(kNames[id % 7], 1, eStrType{}, false);
    db->InsertItem(kNames[(id * 3 + 2) % 7], 1, eStrType{}, false);
    db->InsertItem(u"street" + Num(id), 2, eStrType{}, false);
    db->InsertItem(Num(10000 + id * 13), 3, eStrType{}, false);
    db->InsertRecord();
  }
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string StreamOf(RecordSearch* db) {
  std::ostringstream out(std::ios::binary);
  db->Save(&out);
  return out.str();
}

// One fixed module of `records` people as a module stream, its data store
// in disk or memory format.
std::string ModuleStream(bool diskDataStore, uint64_t records) {
  Taker2Parameters params;
  Ref<RecordSearch> db = Adopt(RecordSearch::Create(false, std::string()));
  InsertPeople(db.get(), 1, records);
  db->FixateActive();
  std::istringstream in(StreamOf(db.get()), std::ios::binary);
  in.seekg(32);  // the database header before the module stream
  Maestro module(params, &in, false, std::string());
  params.SetDataStoreDiskMode(diskDataStore);
  std::ostringstream out(std::ios::binary);
  module.Save(&out);
  return out.str();
}

// The five store sections of a module stream, each with the byte that
// picks its store for the store-section target.
void WriteSections(const fs::path& dir, const std::string& module, bool diskDataStore) {
  std::istringstream in(module, std::ios::binary);
  in.seekg(44 + 2 * 4096);
  std::vector<std::streamoff> starts{in.tellg()};
  Taker2Parameters params;
  TextStore texts(&in, false);
  starts.push_back(in.tellg());
  HashVTable keys(&in, false);
  starts.push_back(in.tellg());
  FieldStore lists(&in, false);
  starts.push_back(in.tellg());
  ACE index(params, &in);
  starts.push_back(in.tellg());
  starts.push_back(static_cast<std::streamoff>(module.size()));
  static const char* const kNames[] = {"text_store", "key_table", "field_store", "ace",
                                       "data_store"};
  for (int s = 0; s < 5; ++s) {
    if (diskDataStore && s != 4) continue;
    const std::string section = module.substr(starts[s], starts[s + 1] - starts[s]);
    const bool diskFormat = diskDataStore && s == 4;
    for (int disk = 0; disk < 2; ++disk) {
      if (diskFormat != (disk == 1) && s == 4) continue;
      const char pick = static_cast<char>(s | (disk ? 0x80 : 0));
      Write(dir / (std::string(kNames[s]) + (disk ? "_disk" : "_memory")),
            std::string(1, pick) + section);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path seeds = argv[1];

  {
    Ref<RecordSearch> db = Adopt(RecordSearch::Create(false, std::string()));
    Write(seeds / "database_stream" / "empty", StreamOf(db.get()));
    InsertPeople(db.get(), 1, 30);
    Write(seeds / "database_stream" / "open_module", StreamOf(db.get()));
    db = Adopt(RecordSearch::Create(false, std::string()));
    db->SetModuleSizePrms(50, 300, 300);
    InsertPeople(db.get(), 1, 80);
    Write(seeds / "database_stream" / "three_modules", StreamOf(db.get()));
  }
  {
    const std::string inMemory = ModuleStream(false, 30);
    const std::string onDisk = ModuleStream(true, 30);
    Write(seeds / "module_file" / "memory_format", inMemory);
    Write(seeds / "module_file" / "disk_format", onDisk);
    WriteSections(seeds / "store_section", inMemory, false);
    WriteSections(seeds / "store_section", onDisk, true);
  }
  Write(seeds / "csv_file" / "people.csv",
        "id,given name,surname,address\n"
        "1,Anna,Meier,\"Street 17, Bern\"\n"
        "2, Jon ,\"O\"\"Neil\",\n"
        "\n"
        "3,Jürg,Novák,\"two\nlines\"\n");
  {
    // The row file as the tool writes it, and without its checksum trailer
    // (as files written before trailers existed, which still open), so that
    // mutations reach the parsing behind the checksum too.
    const fs::path dir = seeds / "row_file";
    fs::create_directories(dir);
    sorv::RowStoreLayout layout;
    layout.columns = {"id", "given name", "surname"};
    layout.key_column = 0;
    layout.search_columns = {1, 2};
    const std::string project = (dir / "people").string();
    sorv::RowStoreWriter writer(project, layout);
    writer.Append({"1", "Anna", "Meier"});
    writer.Append({"2", "Jon", "O'Neil"});
    writer.Append({"3", "", "Novák"});
    const fs::path written = sorv::RowStorePath(project, writer.Finish());
    fs::rename(written, dir / "with_trailer.rows");
    std::ifstream in(dir / "with_trailer.rows", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Write(dir / "without_trailer.rows", bytes.substr(0, bytes.size() - kChecksumTrailerBytes));
  }
  return 0;
}
