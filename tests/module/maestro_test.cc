// Maestro as a module: word insertion through every store, the closing test,
// fixation, the module stream and module files.

#include "pelk/sorv2/module/maestro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {
namespace {

namespace fs = std::filesystem;

constexpr size_t kHeaderBytes = 44 + 2 * 4096;  // header and two weight tables

struct Word {
  std::u16string text;
  uint32_t fieldID;
};
using Record = std::vector<Word>;

// A small, varied set of person-like records: names that repeat, numbers
// that enter the approximate index and short strings that stay out of it.
std::vector<Record> SampleRecords(int count, int first = 0) {
  static const char16_t* const kNames[] = {u"MEIER", u"Schmidt", u"Jensen", u"Olsen",
                                           u"Weber", u"Fischer", u"Novak", u"Berg"};
  std::vector<Record> records;
  for (int i = first; i < first + count; ++i) {
    std::u16string number;
    for (char c : std::to_string(10000 + i * 7)) number += static_cast<char16_t>(c);
    records.push_back({{kNames[i % 8], 1},
                       {kNames[(i * 3 + 1) % 8], 1},
                       {u"St" + number, 2},
                       {number, 3},
                       {u"ab", 3}});
  }
  return records;
}

void Insert(Maestro& module, const std::vector<Record>& records, uint64_t firstID = 1) {
  uint64_t id = firstID;
  for (const Record& record : records) {
    module.InsertRecordHead(id++);
    for (const Word& w : record) module.InsertItem(w.text, w.fieldID, eStrType{}, false);
    module.InsertRecord();
  }
}

std::string StreamOf(Maestro& module) {
  std::ostringstream out(std::ios::binary);
  module.Save(&out);
  return out.str();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Positions of the sections that follow the header of a module stream of an
// in-memory module, found by loading each store in turn.
struct Sections {
  std::streamoff hashTable;
  std::streamoff fieldStore;
};

Sections FindSections(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  in.seekg(kHeaderBytes);
  TextStore texts(&in, false);
  Sections s;
  s.hashTable = in.tellg();
  HashVTable table(&in, false);
  s.fieldStore = in.tellg();
  return s;
}

// The key hash table's size, probe statistics and growth limit depend on
// how the table grew, not on what it holds; blank them to compare contents.
std::string WithoutHashStatistics(std::string bytes) {
  const std::streamoff at = FindSections(bytes).hashTable + 4 + 1;  // version, non-empty
  for (int i = 0; i < 12; ++i) bytes[at + i] = 0;  // maximum size, actual size, collisions
  return bytes;
}

class MaestroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("maestro_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  Taker2Parameters params_;
  std::string noLog_;
  fs::path dir_;
};

TEST_F(MaestroTest, RepeatedWordIsStoredOnceWithBothOccurrences) {
  Maestro module(params_, 1u, false, noLog_);
  module.InsertRecordHead(7);
  EXPECT_EQ(module.InsertItem(u"Meier", 1, eStrType{}, false), 1u);
  EXPECT_EQ(module.InsertItem(u"Meier", 2, eStrType{}, false), 2u);
  EXPECT_EQ(module.InsertRecord(), 1u);
  EXPECT_EQ(module.GetTextCount(), 1u);
  EXPECT_EQ(module.GetPrimaryCount(), 1u);
  EXPECT_EQ(module.GetWcount(), 2u);

  // The field store section of the stream holds one list with both places.
  const std::string bytes = StreamOf(module);
  std::istringstream in(bytes, std::ios::binary);
  in.seekg(FindSections(bytes).fieldStore);
  FieldStore lists(&in, false);
  ASSERT_EQ(lists.GetSize(), 1u);
  uint32_t count = 0;
  unsigned char err = 0;
  RWIndex_t* places = lists.GetList(0, &count, &err);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(places[0], 0u);
  EXPECT_EQ(places[1], 1u);
  lists.ReleaseList(places, 0);
}

TEST_F(MaestroTest, TypeDecidesWhetherAWordIsStoredAndIndexed) {
  struct Case {
    std::u16string word;
    int32_t type;
    bool stored;
    bool indexed;
  } cases[] = {
      {u"", 0, false, false},           // classifies as 13: dropped
      {u"    ", 0, false, false},       // classifies as 9: dropped
      {u"Meier", 13, false, false},     // explicit 13: dropped
      {u"123", 0, true, false},         // 1: too short for the index
      {u"ab", 0, true, false},          // 1
      {u"12345", 0, true, true},        // 2, longer than 3
      {u"123", 2, true, false},         // 2, but only 3 long
      {u"<a 1>", 0, true, false},       // 11: tags stay out
      {u"Meier", 0, true, true},        // 7
      {u"AB-12", 0, true, true},        // 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
    Maestro module(params_, 1u, false, noLog_);
    module.InsertRecordHead(1);
    EXPECT_EQ(module.InsertItem(c.word, 1, static_cast<eStrType>(c.type), false),
              c.stored ? 1u : 0u);
    module.InsertRecord();
    EXPECT_EQ(module.GetTextCount(), c.stored ? 1u : 0u);
    EXPECT_EQ(module.GetACECount(), c.indexed ? 1u : 0u);
  }
}

TEST_F(MaestroTest, OverlongStringsNeverEnterTheIndexCut) {
  // A string of 256 units or more, given with a type that indexes it, is
  // offered to the index with the length 255: the index stores nothing of
  // 64 characters or more, so no row stands for its first characters only.
  Maestro module(params_, 1u, false, noLog_);
  module.InsertRecordHead(1);
  module.InsertItem(std::u16string(300, u'x'), 1, static_cast<eStrType>(7), false);
  module.InsertItem(std::u16string(260, u'7'), 2, static_cast<eStrType>(2), false);
  module.InsertItem(u"Meier", 3, eStrType{}, false);
  module.InsertRecord();
  EXPECT_EQ(module.GetTextCount(), 3u);
  EXPECT_EQ(module.GetACECount(), 3u);

  const std::string bytes = StreamOf(module);
  std::istringstream in(bytes, std::ios::binary);
  in.seekg(FindSections(bytes).fieldStore);
  FieldStore lists(&in, false);
  const std::streamoff index = in.tellg();
  uint32_t rows = 0;
  for (int i = 3; i >= 0; --i) rows = rows << 8 | static_cast<uint8_t>(bytes[index + 12 + i]);
  EXPECT_EQ(rows, 1u);  // Meier only
}

TEST_F(MaestroTest, StringsWithEqualHashKeysKeepTheirOwnTextIDs) {
  // Units that agree modulo 2053 contribute the same hash term.
  const std::u16string a = u"a";
  const std::u16string b(1, static_cast<char16_t>(u'a' + 2053));
  Maestro module(params_, 1u, false, noLog_);
  module.InsertRecordHead(1);
  module.InsertItem(a, 1, eStrType{}, false);
  module.InsertItem(b, 1, eStrType{}, false);
  module.InsertItem(b, 2, eStrType{}, false);
  module.InsertItem(a, 2, eStrType{}, false);
  module.InsertRecord();
  EXPECT_EQ(module.GetTextCount(), 2u);
  EXPECT_EQ(module.GetWcount(), 4u);

  const std::string bytes = StreamOf(module);
  std::istringstream in(bytes, std::ios::binary);
  in.seekg(FindSections(bytes).fieldStore);
  FieldStore lists(&in, false);
  for (uint32_t textID = 0; textID < 2; ++textID) {
    uint32_t count = 0;
    unsigned char err = 0;
    RWIndex_t* places = lists.GetList(textID, &count, &err);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(places[0], textID);        // word 0 (a) and word 1 (b) ...
    EXPECT_EQ(places[1], 3u - textID);   // ... and word 3 (a) and word 2 (b)
    lists.ReleaseList(places, textID);
  }
}

TEST_F(MaestroTest, ClosingTestFollowsTheSharedLimits) {
  struct Case {
    uint32_t maxTextStore;
    uint32_t maxACEStore;
    int records;
    bool mustClose;
  } cases[] = {
      // After r >= 8 records there are 2r + 9 strings, 2r + 8 of them indexed.
      {100, 1000, 13, false},  // 35 strings + 64 <= 100
      {100, 1000, 14, true},   // 37 + 64 > 100
      {1000, 100, 14, false},  // 36 indexed + 64 <= 100
      {1000, 100, 15, true},   // 38 + 64 > 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    Taker2Parameters params;
    params.SetMaxTextStore(c.maxTextStore);
    params.SetMaxACEStore(c.maxACEStore);
    Maestro module(params, 1u, false, noLog_);
    Insert(module, SampleRecords(c.records));
    EXPECT_EQ(module.MustCloseModule(), c.mustClose)
        << "strings " << module.GetPrimaryCount() << " indexed " << module.GetACECount();
  }
  // The limits are read when asked: a module of the same parameters object
  // sees a new limit at once.
  Taker2Parameters params;
  Maestro module(params, 1u, false, noLog_);
  Insert(module, SampleRecords(10));
  EXPECT_FALSE(module.MustCloseModule());
  params.SetMaxTextStore(module.GetPrimaryCount() + 63);
  EXPECT_TRUE(module.MustCloseModule());
}

TEST_F(MaestroTest, FixationIsDoneOnceAndEndsInsertion) {
  Maestro module(params_, 1u, false, noLog_);
  Insert(module, SampleRecords(20));
  module.Fixate();
  EXPECT_TRUE(module.IsFixed());
  const std::string fixed = StreamOf(module);
  module.Fixate();
  EXPECT_EQ(module.InsertItem(u"Newword", 1, eStrType{}, false), module.GetWcount());
  Insert(module, SampleRecords(3, 100));
  EXPECT_EQ(module.GetRecCount(), 20u);
  EXPECT_EQ(StreamOf(module), fixed);
}

TEST_F(MaestroTest, StreamRoundTripKeepsEverything) {
  for (bool fixate : {false, true}) {
    SCOPED_TRACE(fixate ? "fixed" : "open");
    Maestro module(params_, 5u, false, noLog_);
    Insert(module, SampleRecords(40));
    if (fixate) module.Fixate();
    const std::string bytes = StreamOf(module);

    std::istringstream in(bytes, std::ios::binary);
    Maestro loaded(params_, &in, false, noLog_);
    EXPECT_FALSE(loaded.IsDiskBased());
    EXPECT_EQ(loaded.IsFixed(), fixate);
    EXPECT_EQ(loaded.GetModuleID(), 5u);
    EXPECT_EQ(loaded.GetWcount(), module.GetWcount());
    EXPECT_EQ(loaded.GetTextCount(), module.GetTextCount());
    EXPECT_EQ(loaded.GetRecCount(), module.GetRecCount());
    EXPECT_EQ(loaded.GetPrimaryCount(), module.GetPrimaryCount());
    EXPECT_EQ(loaded.GetACECount(), module.GetACECount());
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(bytes.size()));
    // Counters, flags, weight tables and every section come back as saved.
    EXPECT_EQ(StreamOf(loaded), bytes);
  }
}

TEST_F(MaestroTest, StreamHeaderLayout) {
  Maestro module(params_, 3u, false, noLog_);
  Insert(module, SampleRecords(2));
  module.Fixate();
  const std::string bytes = StreamOf(module);
  ASSERT_GT(bytes.size(), kHeaderBytes);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  EXPECT_EQ(u32(0), 1u);   // version
  EXPECT_EQ(u32(4), 3u);   // module number
  EXPECT_EQ(bytes[8], 1);  // fixed
  EXPECT_EQ(u32(12), module.GetWcount());
  EXPECT_EQ(u32(16), module.GetTextCount());
  EXPECT_EQ(u32(20), 2u);
  EXPECT_EQ(u32(24), module.GetPrimaryCount());
  EXPECT_EQ(u32(28), module.GetACECount());
  EXPECT_EQ(bytes.substr(36, 5), std::string("\1\1\1\1\1", 5));
  EXPECT_EQ(u32(44), 0x3F800000u);               // weight of field 0: 1.0
  EXPECT_EQ(u32(44 + 4 * 255), 0x437E0000u);     // field 255: 254.0
  EXPECT_EQ(u32(44 + 4 * 256), 0u);              // field 256: 0
  EXPECT_EQ(u32(4140 + 4 * 255), 0x437E0000u);   // second table alike
}

TEST_F(MaestroTest, SameRecordsGiveTheSameModuleFile) {
  for (const char* name : {"a.tqm", "b.tqm"}) {
    Taker2Parameters params;
    Maestro module(params, 1u, false, noLog_);
    Insert(module, SampleRecords(300));
    module.Fixate();
    module.Save(Path(name));
    EXPECT_EQ(module.GetModFilename(), Path(name));
  }
  const std::string a = FileBytes(Path("a.tqm"));
  ASSERT_GT(a.size(), kHeaderBytes);
  EXPECT_EQ(a, FileBytes(Path("b.tqm")));
}

TEST_F(MaestroTest, RefusedWordLeavesTheModuleAsItWas) {
  struct Case {
    const char* what;
    std::function<void(Maestro&)> refused;
    int32_t code;
  } cases[] = {
      {"field ID 0, new string", [](Maestro& m) { m.InsertItem(u"Zzzz", 0, eStrType{}, false); },
       518},
      {"field ID 0, known string",
       [](Maestro& m) { m.InsertItem(u"Jensen", 0, eStrType{}, false); }, 518},
      {"field step 128", [](Maestro& m) { m.InsertItem(u"Zzzz", 131, eStrType{}, false); }, 515},
      {"field ID going down", [](Maestro& m) { m.InsertItem(u"Zzzz", 2, eStrType{}, false); },
       517},
      {"513th word of a record",
       [](Maestro& m) {
         for (int i = 0; i < 509; ++i) m.InsertItem(u"Jensen", 3, eStrType{}, false);
         m.InsertItem(u"Zzzz", 3, eStrType{}, false);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every module holds the same records and one open record with three
    // words (fields 1, 3, 3) when the refused word arrives.
    auto prepare = [&](Maestro& m) {
      Insert(m, SampleRecords(30));
      m.InsertRecordHead(99);
      m.InsertItem(u"Olsen", 1, eStrType{}, false);
      m.InsertItem(u"Olsen", 3, eStrType{}, false);
      m.InsertItem(u"Novak", 3, eStrType{}, false);
    };
    Taker2Parameters params;
    Maestro refusing(params, 1u, false, noLog_);
    prepare(refusing);
    Maestro reference(params, 1u, false, noLog_);
    prepare(reference);
    if (c.code == 1) {
      // The words that fit are accepted in both modules; only the 513th
      // is refused.
      for (int i = 0; i < 509; ++i) reference.InsertItem(u"Jensen", 3, eStrType{}, false);
    }
    const uint32_t words = c.code == 1 ? reference.GetWcount() : refusing.GetWcount();
    try {
      c.refused(refusing);
      ADD_FAILURE() << "not refused";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), c.code);
    }
    EXPECT_EQ(refusing.GetWcount(), words);
    EXPECT_EQ(refusing.GetTextCount(), reference.GetTextCount());
    // Both go on alike: the same new word, the record, further records.
    for (Maestro* m : {&refusing, &reference}) {
      if (c.code != 1) m->InsertItem(u"Zzzz", 4, eStrType{}, false);
      m->InsertRecord();
      Insert(*m, SampleRecords(5, 500), 500);
      m->Fixate();
    }
    EXPECT_EQ(StreamOf(refusing), StreamOf(reference));
  }
}

TEST_F(MaestroTest, RefusedFirstWordCreatesNoIndex) {
  Maestro refusing(params_, 1u, false, noLog_);
  refusing.InsertRecordHead(1);
  EXPECT_THROW(refusing.InsertItem(u"Meier", 0, eStrType{}, false), SorvException);
  Maestro untouched(params_, 1u, false, noLog_);
  untouched.InsertRecordHead(1);
  EXPECT_EQ(StreamOf(refusing), StreamOf(untouched));
}

TEST_F(MaestroTest, OpenModuleLoadedFromItsStreamContinuesWhereItStopped) {
  const std::vector<Record> first = SampleRecords(60);
  const std::vector<Record> second = SampleRecords(60, 30);  // repeats half of the strings

  Maestro straight(params_, 1u, false, noLog_);
  Insert(straight, first);
  Insert(straight, second, 1000);
  straight.Fixate();

  Maestro saved(params_, 1u, false, noLog_);
  Insert(saved, first);
  const std::string open = StreamOf(saved);
  std::istringstream in(open, std::ios::binary);
  Maestro resumed(params_, &in, false, noLog_);
  ASSERT_FALSE(resumed.IsFixed());
  Insert(resumed, second, 1000);
  resumed.Fixate();

  EXPECT_EQ(resumed.GetWcount(), straight.GetWcount());
  EXPECT_EQ(resumed.GetTextCount(), straight.GetTextCount());
  EXPECT_EQ(resumed.GetRecCount(), straight.GetRecCount());
  // Same strings, occurrence lists, index and records with the same norms.
  EXPECT_EQ(WithoutHashStatistics(StreamOf(resumed)), WithoutHashStatistics(StreamOf(straight)));
}

TEST_F(MaestroTest, ModuleFileLoadsAsDiskBasedModule) {
  // A module for disk mode is saved with the disk format of its data store.
  Taker2Parameters diskParams;
  diskParams.SetDiskMode(true);
  Maestro module(diskParams, 2u, false, noLog_);
  Insert(module, SampleRecords(50));
  module.Fixate();
  module.Save(Path("m.tqm"));

  Maestro disk(diskParams, Path("m.tqm"), false, noLog_);
  EXPECT_TRUE(disk.IsDiskBased());
  EXPECT_TRUE(disk.IsFixed());
  EXPECT_NE(disk.GetFilePointer(), nullptr);
  EXPECT_EQ(disk.GetModFilename(), Path("m.tqm"));
  EXPECT_EQ(disk.GetModuleID(), 2u);
  EXPECT_EQ(disk.GetWcount(), module.GetWcount());
  EXPECT_EQ(disk.GetRecCount(), 50u);
  EXPECT_EQ(disk.InsertItem(u"Newword", 1, eStrType{}, false), module.GetWcount());

  EXPECT_THROW(Maestro(diskParams, Path("missing.tqm"), false, noLog_), FileIOException);
}

TEST_F(MaestroTest, DamagedStreamRaisesTheLibrarysError) {
  Maestro module(params_, 1u, false, noLog_);
  Insert(module, SampleRecords(40));
  module.Fixate();
  const std::string bytes = StreamOf(module);

  auto loadFails = [&](const std::string& damaged) {
    std::istringstream in(damaged, std::ios::binary);
    try {
      Maestro loaded(params_, &in, false, noLog_);
    } catch (const BaseException&) {
      return true;
    }
    return false;
  };
  // Every cut through the stream is refused.
  for (size_t length = 0; length < bytes.size(); length += length < kHeaderBytes ? 97 : 1) {
    ASSERT_TRUE(loadFails(bytes.substr(0, length))) << "cut at " << length;
  }
  // A damaged byte anywhere either still loads or is refused; it never
  // crashes or allocates without bound.
  for (size_t at = 0; at < bytes.size(); at += at < kHeaderBytes ? 61 : 1) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}}) {
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(value);
      loadFails(damaged);
    }
  }

  struct Case {
    size_t at;
    char value;
    int32_t code;
  } cases[] = {
      {0, 2, 503},    // version 2
      {8, 2, 507},    // fixed flag neither 0 nor 1
      {16, 99, 507},  // text count that the text store does not hold
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    damaged[c.at] = c.value;
    std::istringstream in(damaged, std::ios::binary);
    try {
      Maestro loaded(params_, &in, false, noLog_);
      ADD_FAILURE() << "loaded with byte " << c.at << " damaged";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), c.code) << "byte " << c.at;
    }
  }
}

TEST_F(MaestroTest, FailedSaveLeavesThePreviousFile) {
  Taker2Parameters diskParams;
  diskParams.SetDiskMode(true);
  Maestro module(diskParams, 1u, false, noLog_);
  Insert(module, SampleRecords(30));
  module.Fixate();
  module.Save(Path("m.tqm"));
  const std::string before = FileBytes(Path("m.tqm"));

  // A module read from its file in disk mode cannot write its field store
  // again: the save fails after part of the stream was written.
  Maestro disk(diskParams, Path("m.tqm"), false, noLog_);
  EXPECT_THROW(disk.Save(Path("m.tqm")), BaseException);
  EXPECT_EQ(FileBytes(Path("m.tqm")), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  try {
    module.Save(std::string());
    ADD_FAILURE() << "saved without a file name";
  } catch (const SorvException& e) {
    EXPECT_EQ(e.GetErrorId(), 507);
  }
  try {
    module.Save(Path("no/such/folder/m.tqm"));
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const FileIOException& e) {
    EXPECT_EQ(e.GetErrorId(), 2001);
  }
}

TEST_F(MaestroTest, LoggingModuleOpensItsLogInTheLogFolder) {
  const std::string folder = Path("logs");
  {
    Maestro module(params_, 4u, true, folder);
    EXPECT_TRUE(fs::exists(folder + "/Maestro_4.log"));
  }
  Maestro quiet(params_, 5u, false, folder);
  EXPECT_FALSE(fs::exists(folder + "/Maestro_5.log"));
}

TEST_F(MaestroTest, ModulesOfOneNumberNeverShareALog) {
  // Two databases logging into one folder each have a module 1; the second
  // takes a name of its own while the first has its log open, and the
  // first's log is not emptied.
  const std::string folder = Path("logs");
  Taker2Parameters other;
  auto first = std::make_unique<Maestro>(params_, 1u, true, folder);
  std::ofstream(folder + "/Maestro_1.log", std::ios::app) << "first\n";
  {
    Maestro second(other, 1u, true, folder);
    Maestro third(other, 1u, true, folder);
    EXPECT_TRUE(fs::exists(folder + "/Maestro_1_2.log"));
    EXPECT_TRUE(fs::exists(folder + "/Maestro_1_3.log"));
  }
  std::ifstream in(folder + "/Maestro_1.log");
  std::string line;
  EXPECT_TRUE(std::getline(in, line) && line == "first");
  // A log nobody holds any more is taken again.
  first.reset();
  Maestro again(other, 1u, true, folder);
  EXPECT_EQ(fs::file_size(folder + "/Maestro_1.log"), 0u);
}

}  // namespace
}  // namespace Pelk::Sorv2
