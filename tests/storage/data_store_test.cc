/*
 * Tests DataStore, which keeps records as runs of words with field IDs, and its work with
 * FieldStore and TextStore. A record is built by InsertRecordHeader, then InsertWord per word,
 * then InsertRecord; the index InsertWord returns goes into the occurrence lists of FieldStore.
 * Fixate then derives the norms from string lengths and list sizes. The tests save and load both
 * the memory and the disk format, compare records through RecordView, and check limits, resumed
 * building, parallel reading, failing streams and damaged sections. ErrorOf turns raised
 * exceptions into comparable codes.
 */
#include "pelk/sorv2/storage/data_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/parameters.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/text_store.h"
#include "test_support/failing_stream.h"

namespace Pelk::Sorv2 {
namespace {

struct Word {
  std::u16string text;
  uint32_t fieldID;
};
using Record = std::vector<Word>;

// The three stores that a module fills for its records, filled the way the
// module fills them: a new string gets a text item and an occurrence list,
// a known one a further occurrence.
struct Stores {
  Taker2Parameters params;
  TextStore ts;
  FieldStore fs{100};
  // Must stay declared after params, because members are initialized in declaration order and this
  // one is built from params.
  DataStore ds{params};
  std::map<std::u16string, uint32_t> ids;

  // Adds one complete record. A string's number t is the same in the text store, the field store
  // and ids, so the three must grow together.
  void Add(uint64_t recID, const Record& words) {
    sRIHead h;
    h.RecID = recID;
    ds.InsertRecordHeader(h);
    for (const Word& w : words) {
      auto it = ids.find(w.text);
      if (it != ids.end()) {
        unsigned char err = 0;
        // The word goes into the data store first, since its returned index is the occurrence
        // added to the list.
        fs.InsertInList(it->second, ds.InsertWord(it->second, w.fieldID), &err);
        ASSERT_EQ(err, 0);
      } else {
        // Taken before the insertions below: the current size is the number the new text item will
        // get, and the new list gets the same one.
        const uint32_t t = ts.GetSize();
        fs.CreateNewList(ds.InsertWord(t, w.fieldID));
        ts.Insert(w.text.c_str());
        ids.emplace(w.text, t);
      }
    }
    ds.InsertRecord();
  }

  // The data store needs the other two for its norms: the lists give the frequency of a string,
  // the text items its length.
  void Fixate() {
    fs.Fixate();
    ds.Fixate(false, &fs, &ts);
  }
};

// Records with non-decreasing field IDs (steps 0 to 127), repeated words and
// now and then a record without words.
std::vector<Record> GenerateRecords(uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Record> records(count);
  for (Record& r : records) {
    // About one record in ten has no words, the others 1 to 12. Tests that probe one word past the
    // end rely on this upper bound.
    const uint32_t words = rng() % 10 == 0 ? 0 : 1 + rng() % 12;
    uint32_t field = 0;
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t roll = rng() % 10;
      // The first word starts at field 1 to 5. After that about half the words stay in the same
      // field, four in ten move on by 1, and the rest jump by up to 127, the largest step the
      // store accepts.
      field += w == 0 ? 1 + rng() % 5 : roll < 5 ? 0 : roll < 9 ? 1 : 1 + rng() % 127;
      // One to nine letters out of four make short strings repeat often, so the occurrence lists
      // get more than one entry.
      std::u16string text(1 + rng() % 9, u'a');
      for (char16_t& c : text) c = static_cast<char16_t>(u'a' + rng() % 4);
      r.push_back({text, field});
    }
  }
  return records;
}

// Takes a non-const store because saving in disk format fixates it; a caller that needs an open
// store afterwards must use the memory format.
std::string SavedSection(DataStore& ds, bool diskMode, FieldStore* fs = nullptr,
                         TextStore* ts = nullptr) {
  std::ostringstream out;
  ds.Save(&out, diskMode, fs, ts);
  return out.str();
}

// Reads a 32-bit word stored low byte first. The cast to uint8_t matters where char is signed:
// without it a byte such as 0x81 would set all higher bits.
uint32_t U32At(const std::string& s, size_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[pos + i]);
  return v;
}

// Returns the error ID of a raised BaseException, or 0 if nothing was raised. Other exception
// types pass through and fail the test.
template <typename F>
int32_t ErrorOf(F f) {
  try {
    f();
  } catch (const BaseException& e) {
    return e.GetErrorId();
  }
  return 0;
}

// Everything the memory accessors say about one record.
struct RecordView {
  RecItem item;
  std::vector<sRecDSEntry> entries;
  std::vector<uint32_t> fieldIDs, counts;
  float logLen = 0, lenFreq = 0;
  uint64_t id = 0;

  // Floats are compared exactly on purpose: a stored norm must come back unchanged, and a resumed
  // store must reach the same norms. StartWordIndex takes part too, so equal views also mean equal
  // placement in the store.
  bool operator==(const RecordView& o) const {
    auto same = [](const RecItem& a, const RecItem& b) {
      return a.GetRecID() == b.GetRecID() && a.GetLenFreqNorm() == b.GetLenFreqNorm() &&
             a.GetLogLenNorm() == b.GetLogLenNorm() &&
             a.GetRecWordsCount() == b.GetRecWordsCount() &&
             a.GetStartWordIndex() == b.GetStartWordIndex();
    };
    if (!same(item, o.item) || entries.size() != o.entries.size()) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].FieldID != o.entries[i].FieldID ||
          entries[i].Position != o.entries[i].Position) {
        return false;
      }
    }
    return fieldIDs == o.fieldIDs && counts == o.counts && logLen == o.logLen &&
           lenFreq == o.lenFreq && id == o.id;
  }
};

// Reads the record through two separate accessors, so a fault in either shows up in the
// comparison. Works only for stores held in memory.
RecordView View(const DataStore& ds, uint32_t rec) {
  RecordView v;
  ds.InternalGetRecord(rec, &v.item, &v.entries);
  v.id = ds.GetFieldAttributes(rec, v.fieldIDs, v.counts, v.logLen, v.lenFreq);
  return v;
}

TEST(DataStoreTest, ExampleRecords) {
  Taker2Parameters params;
  DataStore ds(params);
  sRIHead h;
  h.RecID = 77;
  h.StartWordIndex = 999;  // not used: the store places the record itself
  // Header and record calls return the record's number counted from 1, while word calls return an
  // index counted from 0.
  EXPECT_EQ(ds.InsertRecordHeader(h), 1u);
  EXPECT_EQ(ds.InsertWord(10, 1), 0u);
  EXPECT_EQ(ds.InsertWord(11, 1), 1u);
  EXPECT_EQ(ds.InsertWord(12, 3), 2u);
  EXPECT_EQ(ds.InsertRecord(), 1u);
  h.RecID = 78;
  EXPECT_EQ(ds.InsertRecordHeader(h), 2u);
  // A word index is the record number shifted left by 9 plus the word's place, so record 1 starts
  // at 512 although only three words precede it.
  EXPECT_EQ(ds.InsertWord(10, 2), 512u);
  EXPECT_EQ(ds.InsertRecord(), 2u);
  EXPECT_EQ(ds.GetSize(), 4u);
  EXPECT_EQ(ds.GetMaxWcount(), 4u);

  std::vector<uint32_t> fieldIDs, counts;
  float logLen = -1, lenFreq = -1;
  EXPECT_EQ(ds.GetFieldAttributes(0, fieldIDs, counts, logLen, lenFreq), 77u);
  // Fields are reported once per run: 1, 1, 3 becomes fields 1 and 3 with counts 2 and 1.
  EXPECT_EQ(fieldIDs, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1}));
  // The store is still open, and norms are only filled in by Fixate.
  EXPECT_EQ(logLen, 0.0f);

  // Columns are word, field ID and position; positions restart at 1 in each field.
  const uint32_t expected[][3] = {{0, 1, 1}, {1, 1, 2}, {2, 3, 1}};
  for (const auto& row : expected) {
    sRIHead head;
    uint32_t field = 0, pos = 0;
    ds.GetAttributes(0, row[0], &head, &field, &pos);
    EXPECT_EQ(field, row[1]) << "word " << row[0];
    EXPECT_EQ(pos, row[2]) << "word " << row[0];
    EXPECT_EQ(head.RecID, 77u);
    EXPECT_EQ(head.RecWordsCount, 3u);
  }
  EXPECT_EQ(ds.GetRecordIDFromRWIndex(512), 78u);
  // Indexes beyond the store or the record raise instead of reading on.
  EXPECT_EQ(ErrorOf([&] { ds.GetRecordIDFromRWIndex(2 << 9); }), 8);
  EXPECT_EQ(ErrorOf([&] { ds.GetFieldAttributes(2, fieldIDs, counts, logLen, lenFreq); }), 8);
  sRIHead head;
  uint32_t field, pos;
  EXPECT_EQ(ErrorOf([&] { ds.GetAttributes(0, 3, &head, &field, &pos); }), 8);

  // Memory format: version, word count, record count, step count, the two
  // 24-byte records, then one step per word.
  const std::string section = SavedSection(ds, false);
  ASSERT_EQ(section.size(), 16u + 2 * 24 + 4);
  EXPECT_EQ(U32At(section, 0), 3u);
  EXPECT_EQ(U32At(section, 4), 4u);
  EXPECT_EQ(U32At(section, 8), 2u);
  EXPECT_EQ(U32At(section, 12), 4u);
  EXPECT_EQ(U32At(section, 16 + 24 + 20), 3u);  // StartWordIndex of record 1
  // One byte per word: the low seven bits hold the step from the previous field ID, counted from 0
  // at the start of a record, and the high bit marks the first word of a field. Fields 1, 1, 3
  // give 81 00 82, and field 2 of the next record gives 82. The length 4 is needed because the
  // literal contains a zero byte.
  EXPECT_EQ(section.substr(64), std::string("\x81\x00\x82\x82", 4));

  // Disk format: version, word count, record count, the offset table, then
  // per record: header, n, n entries (field ID, position), m, m field IDs,
  // m run counts.
  const std::string disk = SavedSection(ds, true);
  const size_t base = 12 + 2 * 4;
  const size_t block0 = 24 + 4 + 3 * 8 + 4 + 2 * 8;
  ASSERT_EQ(disk.size(), base + block0 + 24 + 4 + 8 + 4 + 8);
  EXPECT_EQ(U32At(disk, 8), 2u);
  EXPECT_EQ(U32At(disk, 12), 0u);
  // Offsets count from the end of the table, not from the start of the section, so the first is 0
  // and the second the size of the first block, 72.
  EXPECT_EQ(U32At(disk, 16), block0);
  std::vector<uint32_t> words;
  for (size_t p = base + 24; p < base + block0; p += 4) words.push_back(U32At(disk, p));
  EXPECT_EQ(words, (std::vector<uint32_t>{3, 1, 1, 1, 2, 3, 1, 2, 1, 3, 2, 1}));
  // Saving in disk format has fixated the store, even without the two other stores.
  EXPECT_TRUE(ds.IsFixated());
}

TEST(DataStoreTest, RefusedWordsLeaveTheStoreUnchanged) {
  struct Case {
    std::vector<uint32_t> before;  // field IDs of the record's earlier words
    uint32_t fieldID;
    int32_t code;  // 0: accepted
  } cases[] = {
      {{}, 0, 518},      {{1, 2}, 0, 518},  {{2}, 130, 515}, {{2}, 129, 0},
      {{}, 127, 0},      {{}, 128, 515},    {{3}, 2, 517},   {{3}, 3, 0},
      {{5}, 0x80000005u, 517},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "field " << c.fieldID << " after " << c.before.size());
    Taker2Parameters params;
    DataStore ds(params);
    sRIHead h;
    ds.InsertRecordHeader(h);
    for (uint32_t f : c.before) ds.InsertWord(0, f);
    // ValidateWord must give the same answer as InsertWord without adding anything, so a caller
    // can check a word before it changes other stores.
    EXPECT_EQ(ErrorOf([&] { ds.ValidateWord(c.fieldID); }), c.code);
    EXPECT_EQ(ErrorOf([&] { ds.InsertWord(1, c.fieldID); }), c.code);
    const uint32_t inserted = static_cast<uint32_t>(c.before.size()) + (c.code == 0 ? 1 : 0);
    // The next acceptable word continues right after the accepted ones.
    const uint32_t last = c.code == 0 ? c.fieldID : c.before.empty() ? 1 : c.before.back();
    EXPECT_EQ(ds.InsertWord(2, last), inserted);
    ds.InsertRecord();
    EXPECT_EQ(ds.GetSize(), inserted + 1);
  }
}

TEST(DataStoreTest, WordIndexLimit) {
  Taker2Parameters params;
  DataStore ds(params);
  sRIHead h;
  ds.InsertRecordHeader(h);
  // Nine bits hold the word's place, so 0 to 511 are valid. A word 512 in record 0 would have the
  // same index as word 0 of record 1.
  for (uint32_t w = 0; w < 512; ++w) ASSERT_EQ(ds.InsertWord(w, 1), w);
  for (int check = 0; check < 2; ++check) {
    try {
      if (check == 0) ds.ValidateWord(1);
      else ds.InsertWord(512, 1);
      FAIL() << "the 513th word must be refused";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), 1);
      EXPECT_EQ(e.GetErrorArg(), "Word index too high, too many words in record line.");
    }
  }
  // The refusal leaves the record open and intact, so it can still be closed with its 512 words.
  EXPECT_EQ(ds.InsertRecord(), 1u);
  EXPECT_EQ(ds.GetSize(), 512u);
}

// A record without words still reports one field, ID 0 with count 0, in memory as well as on disk,
// so readers find at least one entry in the field list.
TEST(DataStoreTest, RecordWithoutWords) {
  Stores s;
  s.Add(5, {});
  s.Fixate();
  RecordView v = View(s.ds, 0);
  EXPECT_EQ(v.item.GetRecWordsCount(), 0u);
  EXPECT_EQ(v.logLen, 0.0f);
  EXPECT_EQ(v.lenFreq, 0.0f);
  EXPECT_EQ(v.fieldIDs, (std::vector<uint32_t>{0}));
  EXPECT_EQ(v.counts, (std::vector<uint32_t>{0}));

  // Disk format: version, word count, record count, one offset, then the
  // block: header, n = 0, m = 1, field ID 0, count 0.
  const std::string section = SavedSection(s.ds, true);
  ASSERT_EQ(section.size(), 16u + 24 + 4 + 4 + 8);
  EXPECT_EQ(U32At(section, 8), 1u);
  EXPECT_EQ(U32At(section, 12), 0u);
  EXPECT_EQ(U32At(section, 16), 5u);
  EXPECT_EQ(U32At(section, 40), 0u);
  EXPECT_EQ(U32At(section, 44), 1u);
  EXPECT_EQ(section.substr(48), std::string(8, '\0'));
}

TEST(DataStoreTest, NormsWeighFrequentStringsLess) {
  Stores s;
  s.Add(1, {{u"rare1", 1}});
  // Gives "often" 100 occurrences; the last record adds one more, so its frequency is 101.
  for (uint64_t id = 2; id <= 101; ++id) s.Add(id, {{u"often", 1}});
  s.Add(102, {{u"rare2", 1}, {u"often", 2}});
  // The return value is the number of records given norms, 102, not the number of words, which is
  // 103.
  EXPECT_EQ(s.ds.Fixate(false, &s.fs, &s.ts), 102);

  // Both strings have five letters, and the length norm adds ln(len + 1) per word. The expected
  // value is computed in double and then rounded to float, so the exact comparison below can hold.
  const float ln6 = static_cast<float>(std::log(6.0));
  std::vector<uint32_t> f, c;
  float logLen, lenFreq;
  s.ds.GetFieldAttributes(0, f, c, logLen, lenFreq);
  EXPECT_EQ(logLen, ln6);
  // For frequency 1 the divisor L is ln(1 + e - 1) = 1, so the general formula shrinks to ln(5 +
  // 1).
  EXPECT_EQ(lenFreq, ln6);  // freq 1: ln(len + 1)

  s.ds.GetFieldAttributes(1, f, c, logLen, lenFreq);
  EXPECT_EQ(logLen, ln6);
  // freq 101: ln((5 + L) / L) with L = ln(101 + e - 1)
  const float often =
      static_cast<float>(std::log((5 + std::log(101 + std::exp(1.0) - 1)) /
                                  std::log(101 + std::exp(1.0) - 1)));
  EXPECT_EQ(lenFreq, often);

  s.ds.GetFieldAttributes(101, f, c, logLen, lenFreq);
  EXPECT_EQ(logLen, ln6 + ln6);
  // Norms of a record are sums over its words: the full weight of "rare2" plus the reduced one of
  // "often".
  EXPECT_EQ(lenFreq, ln6 + often);

  // A second fixation does nothing.
  const RecordView before = View(s.ds, 101);
  EXPECT_EQ(s.ds.Fixate(false, &s.fs, &s.ts), 0);
  EXPECT_TRUE(View(s.ds, 101) == before);
}

TEST(DataStoreTest, NormOfFrequencyOneHundred) {
  Stores s;
  for (uint64_t id = 1; id <= 100; ++id) s.Add(id, {{u"abcde", 1}});
  s.Fixate();
  std::vector<uint32_t> f, c;
  float logLen, lenFreq;
  s.ds.GetFieldAttributes(0, f, c, logLen, lenFreq);
  // With L = ln(100 + e - 1), about 4.622, the result is ln(9.622 / 4.622), about 0.733.
  EXPECT_NEAR(lenFreq, 0.733, 5e-4);
  EXPECT_NEAR(logLen, 1.792, 5e-4);
}

TEST(DataStoreTest, MemoryFormatRoundTrip) {
  Stores s;
  const std::vector<Record> records = GenerateRecords(3000, 11);
  for (size_t i = 0; i < records.size(); ++i) s.Add(1000 + i, records[i]);
  s.Fixate();
  const std::string section = SavedSection(s.ds, false);

  DataStore loaded(s.params);
  std::istringstream in(section);
  loaded.Load(&in, false);
  // A loaded store counts as fixated, which is why the Fixate call at the end has nothing to do
  // and returns 0.
  EXPECT_TRUE(loaded.IsFixated());
  EXPECT_EQ(loaded.GetSize(), s.ds.GetSize());
  EXPECT_EQ(loaded.GetRecordCount(), 3000u);
  for (uint32_t r = 0; r < 3000; ++r) ASSERT_TRUE(View(loaded, r) == View(s.ds, r)) << r;
  // Saving the loaded store must give the same bytes, which also covers what the accessors do not
  // show.
  EXPECT_EQ(SavedSection(loaded, false), section);
  EXPECT_EQ(loaded.Fixate(false, &s.fs, &s.ts), 0);
}

TEST(DataStoreTest, DiskFormatAnswersAsMemoryDoes) {
  Stores s;
  const std::vector<Record> records = GenerateRecords(3000, 12);
  for (size_t i = 0; i < records.size(); ++i) s.Add(5000 + i, records[i]);
  s.fs.Fixate();
  // Saving in disk format fixates the store first.
  const std::string section = "prefix" + SavedSection(s.ds, true, &s.fs, &s.ts);
  EXPECT_TRUE(s.ds.IsFixated());

  DataStore disk(s.params);
  std::istringstream in(section);
  // The store has to remember where its section began: the later reads pass only the stream, and
  // all positions are shifted by the six bytes of the prefix.
  in.seekg(6);
  disk.Load(&in, true);
  EXPECT_TRUE(disk.IsFixated());
  EXPECT_EQ(disk.GetSize(), s.ds.GetSize());
  EXPECT_EQ(disk.GetRecordCount(), 3000u);

  std::vector<uint32_t> f, c;
  for (uint32_t r = 0; r < 3000; ++r) {
    const RecordView mem = View(s.ds, r);
    RecordView got;
    got.id = disk.GetFieldAttributes(&in, r, got.fieldIDs, got.counts, got.logLen, got.lenFreq);
    ASSERT_EQ(got.id, mem.id);
    ASSERT_EQ(got.fieldIDs, mem.fieldIDs);
    ASSERT_EQ(got.counts, mem.counts);
    ASSERT_EQ(got.logLen, mem.logLen);
    ASSERT_EQ(got.lenFreq, mem.lenFreq);
    for (uint32_t w = 0; w < mem.item.GetRecWordsCount(); ++w) {
      // Same composition as the index returned by InsertWord: nine low bits for the word, the
      // record number above them.
      const RWIndex_t rw = w + (r << 9);
      ASSERT_EQ(disk.GetRecordIDFromRWIndex(&in, rw), s.ds.GetRecordIDFromRWIndex(rw));
      sRIHead mh, dh;
      uint32_t mf, mp, df, dp;
      s.ds.GetAttributes(r, w, &mh, &mf, &mp);
      disk.GetAttributes(&in, r, w, &dh, &df, &dp);
      ASSERT_EQ(df, mf);
      ASSERT_EQ(dp, mp);
      ASSERT_EQ(dh.RecID, mh.RecID);
      ASSERT_EQ(dh.LenFreqNorm, mh.LenFreqNorm);
      ASSERT_EQ(dh.StartWordIndex, mh.StartWordIndex);
    }
  }

  // What the blocks cannot answer raises; a store loaded in disk format
  // holds no records to save again.
  float logLen, lenFreq;
  EXPECT_EQ(ErrorOf([&] { disk.GetFieldAttributes(nullptr, 0, f, c, logLen, lenFreq); }), 1);
  // Records run from 0 to 2999, so this is the first index past the store.
  EXPECT_EQ(ErrorOf([&] { disk.GetRecordIDFromRWIndex(&in, 3000u << 9); }), 8);
  uint32_t first = 0;
  while (records[first].empty()) ++first;
  try {
    sRIHead h;
    sRecDSEntry e;
    // The word count of the record is one past its last valid word index.
    disk.GetAttributes(&in, first, static_cast<uint32_t>(records[first].size()), &h, e);
    FAIL() << "a word beyond the record must raise";
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), 8);
    EXPECT_EQ(e.GetErrorArg(), "[361]");
  }
  EXPECT_EQ(ErrorOf([&] { SavedSection(disk, false); }), 507);
  EXPECT_EQ(ErrorOf([&] { SavedSection(disk, true); }), 507);

  // A store that never loaded a section cannot answer from a stream, even though this stream holds
  // a valid one.
  DataStore unloaded(s.params);
  EXPECT_EQ(ErrorOf([&] { unloaded.GetRecordIDFromRWIndex(&in, 0); }), 1);
}

// After fixation both stores only read: searches of one module may read
// them from several threads (the thread-sanitizer build checks it).
TEST(DataStoreTest, FixatedStoresServeParallelReaders) {
  Stores s;
  const std::vector<Record> records = GenerateRecords(500, 16);
  for (size_t i = 0; i < records.size(); ++i) s.Add(i, records[i]);
  s.Fixate();
  // The expected views are taken before the threads start, so inside the threads all shared data
  // except the atomic counter is only read.
  std::vector<RecordView> expected;
  for (uint32_t r = 0; r < records.size(); ++r) expected.push_back(View(s.ds, r));

  std::vector<std::thread> readers;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (uint32_t r = 0; r < records.size(); ++r) {
        if (!(View(s.ds, r) == expected[r])) ++mismatches;
      }
      for (uint32_t t = 0; t < s.fs.GetSize(); ++t) {
        uint32_t count = 0;
        unsigned char err = 0;
        // A list obtained here must be given back with ReleaseList and the same number t.
        RWIndex_t* list = s.fs.GetList(t, &count, &err);
        // Reading list[0] is valid because a list is created with its first occurrence. The record
        // IDs were set to 0 to 499, so a larger one is a mismatch.
        if (err != 0 || s.ds.GetRecordIDFromRWIndex(list[0]) >= records.size()) ++mismatches;
        s.fs.ReleaseList(list, t);
      }
    });
  }
  // The counter is checked only after all readers have ended, and the threads must be joined
  // before their vector is destroyed.
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// A stream that fails at any byte makes Save raise: 501 for the section's
// own fields, 2001 for the fields written as stream primitives.
TEST(DataStoreTest, EveryFailedWriteRaises) {
  Stores s;
  const std::vector<Record> records = GenerateRecords(3, 17);
  for (size_t i = 0; i < records.size(); ++i) s.Add(i, records[i]);
  // Fixated beforehand, so the disk saves below can go without the field and text stores.
  s.Fixate();
  for (bool diskMode : {false, true}) {
    const size_t size = SavedSection(s.ds, diskMode).size();
    // Stops at size - 1, so each run lacks room for at least one byte and Save has to raise.
    for (size_t room = 0; room < size; ++room) {
      FailingStream out(room);
      const int32_t code = ErrorOf([&] { s.ds.Save(&out, diskMode, nullptr, nullptr); });
      ASSERT_TRUE(code == 501 || (diskMode && code == 2001)) << room << " " << code;
    }
  }
}

TEST(DataStoreTest, UnknownVersionIsRefused) {
  Stores s;
  s.Add(1, {{u"x", 1}});
  for (bool diskMode : {false, true}) {
    std::string section = SavedSection(s.ds, diskMode, &s.fs, &s.ts);
    // The low byte of the version word, 3 in both formats, is the first byte of the section.
    section[0] = 4;
    std::istringstream in(section);
    DataStore ds(s.params);
    EXPECT_EQ(ErrorOf([&] { ds.Load(&in, diskMode); }), 503);
  }
}

// A module saved while open and loaded again goes on where it stopped: the
// same records, then norms equal to those of a module built in one go.
TEST(DataStoreTest, OpenStoreResumesAfterMemoryRoundTrip) {
  const std::vector<Record> records = GenerateRecords(2000, 13);
  Stores whole;
  for (size_t i = 0; i < records.size(); ++i) whole.Add(i, records[i]);
  whole.Fixate();

  Stores first;
  // Stops at 1200 of 2000 records without fixating, so the saved store has to be completed after
  // loading.
  for (size_t i = 0; i < 1200; ++i) first.Add(i, records[i]);
  std::ostringstream out;
  // The field store is written first and must be loaded first below, because both sections follow
  // each other in one stream.
  first.fs.Save(&out);
  first.ds.Save(&out, false, &first.fs, &first.ts);
  EXPECT_FALSE(first.ds.IsFixated());

  Stores resumed;
  std::istringstream in(out.str());
  resumed.fs.Load(&in, false);
  resumed.ds.Load(&in, false);
  // The text items and the string numbers are not part of this stream, so they are copied; without
  // them known strings would get new lists.
  resumed.ts = first.ts;
  resumed.ids = first.ids;
  // Loading leaves the store fixated. Reopening it needs the occurrence lists, which tell which
  // string each stored word belongs to.
  resumed.ds.ResumeBuilding(&resumed.fs);
  EXPECT_FALSE(resumed.ds.IsFixated());
  EXPECT_EQ(resumed.ds.GetRecordCount(), 1200u);
  sRIHead h;
  // This header is never closed by InsertRecord. The next Add starts with its own header, which
  // must take its place and not leave an extra record behind.
  EXPECT_EQ(resumed.ds.InsertRecordHeader(h), 1201u);
  for (size_t i = 1200; i < records.size(); ++i) resumed.Add(i, records[i]);
  resumed.Fixate();
  // The first 1200 records are compared as well: their norms depend on the final frequencies,
  // including occurrences added after the reload.
  for (uint32_t r = 0; r < records.size(); ++r) {
    ASSERT_TRUE(View(resumed.ds, r) == View(whole.ds, r)) << r;
  }
}

TEST(DataStoreTest, ResumeNeedsListsThatNameEveryWord) {
  Stores s;
  s.Add(1, {{u"a", 1}, {u"b", 1}});
  // Closes the store without the other two stores, giving ResumeBuilding a fixated store to
  // reopen.
  s.ds.Fixate(false, nullptr, nullptr);
  FieldStore partial(100);
  partial.CreateNewList(0);  // word 1 is missing
  EXPECT_EQ(ErrorOf([&] { s.ds.ResumeBuilding(&partial); }), 507);
  FieldStore twice(100);
  twice.CreateNewList(0);
  // Two entries match the two words in number, but both name word 0 and word 1 is missing, so
  // comparing counts alone would not find this.
  twice.CreateNewList(0);
  EXPECT_EQ(ErrorOf([&] { s.ds.ResumeBuilding(&twice); }), 507);
  // A failed attempt must leave the store fixated, so that the call with the right lists can still
  // succeed.
  EXPECT_TRUE(s.ds.IsFixated());
  s.ds.ResumeBuilding(&s.fs);
  EXPECT_FALSE(s.ds.IsFixated());
}

TEST(DataStoreTest, WordsAfterFixationCannotBeNormed) {
  Stores s;
  s.Add(1, {{u"a", 1}});
  s.Fixate();
  // Adding a record after fixation opens the store again, but without ResumeBuilding the earlier
  // words are not tied to their strings, and the next Fixate raises 507.
  s.Add(2, {{u"b", 1}});
  EXPECT_FALSE(s.ds.IsFixated());
  EXPECT_EQ(ErrorOf([&] { s.ds.Fixate(false, &s.fs, &s.ts); }), 507);
}

// Damaged sections: a cut is always refused; a flipped bit either loads, and
// then every accessor stays inside the store, or raises the library's
// exception.
TEST(DataStoreTest, DamagedSectionsRaiseOrLoad) {
  Stores s;
  const std::vector<Record> records = GenerateRecords(40, 14);
  for (size_t i = 0; i < records.size(); ++i) s.Add(i, records[i]);
  s.fs.Fixate();
  const std::string memSection = SavedSection(s.ds, false);
  const std::string diskSection = SavedSection(s.ds, true, &s.fs, &s.ts);

  // Every cut through either format is refused when the section is loaded.
  for (bool diskMode : {false, true}) {
    const std::string& section = diskMode ? diskSection : memSection;
    // Includes length 0, so an empty stream is refused too; the full length is left out because it
    // is valid.
    for (size_t length = 0; length < section.size(); ++length) {
      std::istringstream in(section.substr(0, length));
      DataStore ds(s.params);
      ASSERT_NE(ErrorOf([&] { ds.Load(&in, diskMode); }), 0) << "cut at " << length;
    }
  }

  std::mt19937 rng(15);
  int loads = 0;
  int raises = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool diskMode = round % 2 == 1;
    std::string damaged = diskMode ? diskSection : memSection;
    // Flips exactly one bit; the fixed seed makes a failing round repeatable.
    damaged[rng() % damaged.size()] ^= static_cast<char>(1u << (rng() % 8));
    std::istringstream in(damaged);
    DataStore ds(s.params);
    try {
      ds.Load(&in, diskMode);
      ++loads;
    } catch (const BaseException&) {
      ++raises;
      continue;
    }
    std::vector<uint32_t> f, c;
    float a, b;
    for (uint32_t r = 0; r < ds.GetRecordCount(); ++r) {
      // Placed inside the loop so that one damaged record does not keep the following ones from
      // being read.
      try {
        if (diskMode) {
          ds.GetFieldAttributes(&in, r, f, c, a, b);
          sRecDSEntry e;
          sRIHead h;
          // Generated records have at most 12 words, so index 12 is past the end of an undamaged
          // one. The exception this raises ends the loop for that record only.
          for (uint32_t w = 0; w < 13; ++w) ds.GetAttributes(&in, r, w, &h, e);
        } else {
          RecItem item;
          std::vector<sRecDSEntry> entries;
          ds.InternalGetRecord(r, &item, &entries);
          ds.GetFieldAttributes(r, f, c, a, b);
          // Uses the count the store itself reports, which may come from the damaged bytes, so the
          // accessor has to hold for it.
          for (uint32_t w = 0; w < item.GetRecWordsCount(); ++w) {
            sRIHead h;
            uint32_t field, pos;
            ds.GetAttributes(r, w, &h, &field, &pos);
          }
        }
      } catch (const BaseException&) {
      }
    }
  }
  // Both outcomes must occur; otherwise the rounds would have tested only the loader or only the
  // accessors.
  EXPECT_GT(loads, 0);
  EXPECT_GT(raises, 0);
}

}  // namespace
}  // namespace Pelk::Sorv2
