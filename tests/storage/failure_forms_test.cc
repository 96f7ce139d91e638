// The forms the library reads its stores with (raising, or giving
// std::optional) against the error-byte, boolean and id + 1 calls that
// translate them: same values, the documented codes, and the exception or
// empty optional where the translation reports a condition.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/storage/bit_pipes.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/index_list.h"
#include "storage/test_bytes.h"

namespace Pelk::Sorv2 {
namespace {

using testing::CodeOf;

constexpr int32_t kBadCall = SorvException::BadCall;

// Copies the elements at once, so a temporary returned by Elements or Occurrences need only last
// for this call. The braces reach the iterator-range constructor, because the iterators do not
// convert to uint32_t.
std::vector<uint32_t> Vec(const ListElements& e) { return {e.begin(), e.end()}; }

// The lists of one test in every home, with what they hold.
struct Homes {
  // Declared first because members are initialised in declaration order: own, inShared and inNodes
  // read this vector through data() and Size() in the initialiser list.
  std::vector<uint32_t> values;
  IndexList own;
  // Holds 64 elements, so a test's list must not be longer; the same goes for nodes. Both arrays
  // and their counters must precede the lists that receive pointers to them.
  std::vector<uint32_t> shared = std::vector<uint32_t>(64);
  uint32_t sharedNext = 0;
  IndexList inShared;
  std::vector<sll> nodes = std::vector<sll>(64);
  uint32_t nodeNext = 0;
  IndexList inNodes;
  std::stringstream stream;
  IndexList onDisk;

  // Builds three lists from the same values, then gets onDisk by writing own and reading it back.
  // The values must not be empty, because LoadOnDisk gives no list for a stored empty one and its
  // result is dereferenced at once.
  explicit Homes(std::vector<uint32_t> v)
      : values(std::move(v)),
        own(values.data(), Size(), 0),
        inShared(values.data(), Size(), 0, shared.data(), &sharedNext),
        inNodes(values.data(), Size(), 0, nodes.data(), &nodeNext) {
    own.Write(&stream);
    onDisk = *IndexList::LoadOnDisk(&stream);
  }
  uint32_t Size() const { return static_cast<uint32_t>(values.size()); }
};

TEST(IndexListForms, FindAndSearchAgreeInEveryHome) {
  struct Row {
    uint32_t key;
    uint32_t own;       // own-memory Search: halving position + 1 whatever the outcome
    unsigned char err;  // its error byte: where the key lies
    std::optional<uint32_t> at;
  };
  // With 10, 20 and 30 stored, key 5 lies below the first element and gives byte 3, 31 lies above
  // the last and gives 4, and 25 falls in a gap and gives 5. Own-memory Search returns 2 both for
  // the missing 25 and for the stored 20, so the byte has to decide.
  const Row rows[] = {
      {5, 1, 3, std::nullopt}, {10, 1, 0, 0u}, {20, 2, 0, 1u},
      {25, 2, 5, std::nullopt}, {30, 3, 0, 2u}, {31, 1, 4, std::nullopt},
  };
  Homes h({10, 20, 30});
  for (const Row& r : rows) {
    // Index to id + 1: key 20 is at index 1 and becomes 2, while key 25 has no index and becomes
    // 0.
    const uint32_t elsewhere = r.at ? *r.at + 1 : 0;  // the other forms: 0 unless found
    unsigned char err = 0;
    EXPECT_EQ(h.own.Search(r.key, &err), r.own) << r.key;
    EXPECT_EQ(err, r.err) << r.key;
    // Cleared before the next form runs, so that a code left by the previous one cannot pass for
    // its own.
    err = 0;
    EXPECT_EQ(h.inShared.Search(r.key, h.shared.data(), &err), elsewhere) << r.key;
    EXPECT_EQ(err, r.err) << r.key;
    err = 0;
    EXPECT_EQ(h.inNodes.Search(r.key, h.nodes.data(), &err), elsewhere) << r.key;
    EXPECT_EQ(err, r.err) << r.key;
    err = 0;
    EXPECT_EQ(h.onDisk.Search(&h.stream, r.key, &err), elsewhere) << r.key;
    EXPECT_EQ(err, r.err) << r.key;
    EXPECT_EQ(h.own.Find(r.key), r.at) << r.key;
    EXPECT_EQ(h.onDisk.Find(&h.stream, r.key), r.at) << r.key;
  }
  IndexList empty;
  empty.SetSorted(1);
  unsigned char err = 0;
  // The result 1 would read as a hit at index 0; byte 10 is what tells that the empty list holds
  // nothing.
  EXPECT_EQ(empty.Search(7, &err), 1u);
  EXPECT_EQ(err, 10);
  EXPECT_EQ(empty.Find(7), std::nullopt);

  // Unsorted lists give the first match.
  Homes plain({7, 3, 9, 3});
  EXPECT_EQ(plain.own.Search(3, &err), 2u);
  EXPECT_EQ(plain.own.Find(3), 1u);
  EXPECT_EQ(plain.onDisk.Find(&plain.stream, 3), 1u);
  EXPECT_EQ(plain.own.Find(4), std::nullopt);
}

TEST(IndexListForms, PackedListsFindWhatTheirSearchFinds) {
  std::vector<uint32_t> values(300);
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = 1000 + 3 * i;
  IndexList packed(values.data(), static_cast<uint32_t>(values.size()), 1);
  ASSERT_EQ(packed.GetCompressed(), 1u);
  std::stringstream stream;
  packed.Write(&stream);
  std::optional<IndexList> disk = IndexList::LoadOnDisk(&stream);
  ASSERT_TRUE(disk);
  // Keys 990 to 1904 take in ten below the first value, the hits with two misses after each, and
  // the keys beyond the last value, 1897.
  for (uint32_t key = 990; key < 1000 + 3 * 300 + 5; ++key) {
    unsigned char err = 0;
    const uint32_t p = packed.Search(key, &err);
    // The byte is tested before 1 is subtracted, since a miss need not return 0. Key 1003 gives p
    // = 2 and so index 1.
    const std::optional<uint32_t> expected = err == 0 ? std::optional<uint32_t>(p - 1) : std::nullopt;
    ASSERT_EQ(packed.Find(key), expected) << key;
    ASSERT_EQ(disk->Find(&stream, key), expected) << key;
    if (expected) {
      ASSERT_EQ(packed.Element(*expected), key);
    }
  }
  EXPECT_EQ(Vec(packed.Elements()), values);
  EXPECT_EQ(Vec(disk->Elements(&stream)), values);
}

TEST(IndexListForms, AListOutsideTheHomeAskedForIsAnErrorByteOrBadCall) {
  Homes h({4, 5, 6});
  struct Row {
    const char* what;
    std::function<uint32_t*(uint32_t*, unsigned char*)> getList;
    std::function<void()> elements;
    unsigned char err;
  };
  const Row rows[] = {
      {"own form of a shared-array list",
       [&](uint32_t* n, unsigned char* e) { return h.inShared.GetList(n, e); },
       [&] { h.inShared.Elements(); }, 22},
      {"shared form of an own list",
       [&](uint32_t* n, unsigned char* e) { return h.own.GetList(h.shared.data(), n, e); },
       [&] { h.own.Elements(h.shared.data()); }, 1},
      {"shared form without an array",
       [&](uint32_t* n, unsigned char* e) {
         // The cast selects the shared-array overload; a bare nullptr would fit the node and
         // stream overloads equally well.
         return h.inShared.GetList(static_cast<const uint32_t*>(nullptr), n, e);
       },
       [&] { h.inShared.Elements(static_cast<const uint32_t*>(nullptr)); }, 0},
      {"node form of an own list",
       [&](uint32_t* n, unsigned char* e) { return h.own.GetList(h.nodes.data(), n, e); },
       [&] { h.own.Elements(h.nodes.data()); }, 1},
      {"stream form of an own list",
       [&](uint32_t* n, unsigned char* e) { return h.own.GetList(&h.stream, n, e); },
       [&] { h.own.Elements(&h.stream); }, 1},
  };
  for (const Row& r : rows) {
    uint32_t count = 0;
    unsigned char err = 0;
    // A refused call returns null but still reports the size, 3 here. Null is the sign to test
    // for, because the row without an array leaves the byte at 0.
    EXPECT_EQ(r.getList(&count, &err), nullptr) << r.what;
    EXPECT_EQ(count, 3u) << r.what;
    EXPECT_EQ(err, r.err) << r.what;
    EXPECT_EQ(CodeOf(r.elements), kBadCall) << r.what;
  }

  // In their own homes the array forms hand out copies the caller frees.
  uint32_t count = 0;
  unsigned char err = 0;
  uint32_t* copy = h.inShared.GetList(h.shared.data(), &count, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, h.shared.data());
  EXPECT_EQ(std::vector<uint32_t>(copy, copy + count), h.values);
  // The copy goes back to the list that made it, after the vector above has taken its elements.
  h.inShared.ReleaseList(copy);
  EXPECT_EQ(Vec(h.inShared.Elements(h.shared.data())), h.values);
  EXPECT_EQ(Vec(h.inNodes.Elements(h.nodes.data())), h.values);
  EXPECT_EQ(Vec(h.onDisk.Elements(&h.stream)), h.values);

  // Element access: out of range is code 8 in both forms; the error-byte
  // form also sets 1.
  EXPECT_EQ(CodeOf([&] { h.own.GetListElement(3, &err); }), eErrIndexOutOfRange);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { h.own.Element(3); }), eErrIndexOutOfRange);
  EXPECT_EQ(CodeOf([&] { h.onDisk.Element(&h.stream, 3); }), eErrIndexOutOfRange);
  err = 0;
  // Index 1 exists, but the list is in another home. The 0 returned could also be a stored
  // element, so the caller has to look at the byte.
  EXPECT_EQ(h.inShared.GetListElement(1, &err), 0u);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { h.inShared.Element(1); }), kBadCall);
  err = 0;
  EXPECT_EQ(h.own.GetListElement(&h.stream, 1, &err), 0u);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { h.own.Element(&h.stream, 1); }), kBadCall);
  EXPECT_EQ(h.onDisk.Element(&h.stream, 2), 6u);
}

TEST(IndexListForms, SaveIsWriteReturningFalse) {
  Homes h({4, 5, 6});
  // Both streams collect three lists one after another, so the single comparison below covers the
  // own, shared-array and node homes.
  std::ostringstream saved, written;
  EXPECT_FALSE(h.own.Save(&saved));
  h.own.Write(&written);
  EXPECT_FALSE(h.inShared.Save(&saved, h.shared.data()));
  h.inShared.Write(&written, h.shared.data());
  EXPECT_FALSE(h.inNodes.Save(&saved, h.nodes.data()));
  h.inNodes.Write(&written, h.nodes.data());
  EXPECT_EQ(saved.str(), written.str());

  // A packed list has no elements in a shared array: Save writes its
  // header and reports true; Write refuses before writing anything.
  std::vector<uint32_t> many(100);
  std::iota(many.begin(), many.end(), 0u);
  IndexList packed(many.data(), 100, 1);
  ASSERT_EQ(packed.GetCompressed(), 1u);
  std::ostringstream headerOnly, nothing;
  EXPECT_TRUE(packed.Save(&headerOnly, h.shared.data()));
  EXPECT_EQ(headerOnly.str().size(), 4u);
  IndexList packedToo(many.data(), 100, 1);
  EXPECT_EQ(CodeOf([&] { packedToo.Write(&nothing, h.shared.data()); }), kBadCall);
  EXPECT_TRUE(nothing.str().empty());
}

TEST(IndexListForms, LoadOnDiskIsNoneForAStoredEmptyList) {
  std::stringstream stream;
  IndexList().Write(&stream);
  IndexList one(1u, 42u);
  one.Write(&stream);
  const std::string bytes = stream.str();

  std::istringstream a(bytes), b(bytes);
  EXPECT_EQ(IndexList::LoadOnDisk(&a), std::nullopt);
  unsigned char err = 0;
  EXPECT_EQ(IndexList(&b, &err).GetSize(), 0u);
  EXPECT_EQ(err, 1);
  // This works because the first LoadOnDisk read past the empty list although it returned none,
  // which leaves stream a at the start of the second list.
  std::optional<IndexList> loaded = IndexList::LoadOnDisk(&a);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Element(&a, 0), 42u);
  err = 0;
  EXPECT_EQ(IndexList(&b, &err).GetSize(), 1u);
  EXPECT_EQ(err, 0);
}

TEST(BitPipesForms, PackAndLoadGiveNoneWhereTheErrorByteRefuses) {
  struct Row {
    std::vector<uint32_t> values;
    unsigned char err;
  };
  std::vector<uint32_t> worth(100);
  std::iota(worth.begin(), worth.end(), 0u);
  std::vector<uint32_t> notWorth(17);
  std::iota(notWorth.begin(), notWorth.end(), 100u);
  const Row rows[] = {{std::vector<uint32_t>(16, 1), 1}, {notWorth, 2}, {worth, 0}};
  for (const Row& r : rows) {
    // Starts at 9, which no row expects, so the row with code 0 passes only if the constructor
    // writes the byte itself.
    unsigned char err = 9;
    BitPipes byCtor(static_cast<uint32_t>(r.values.size()), r.values.data(), 1, &err);
    EXPECT_EQ(err, r.err) << r.values.size();
    std::unique_ptr<BitPipes> packed = BitPipes::Pack(r.values, true);
    // Pack turns both refusal codes into null; a caller that must tell 1 from 2 needs the
    // constructor.
    EXPECT_EQ(packed != nullptr, r.err == 0) << r.values.size();
    if (packed) {
      EXPECT_EQ(Vec(packed->Values()), r.values);
    }
  }
  EXPECT_EQ(CodeOf([] { BitPipes::Pack({}, false); }), kBadCall);

  // A memory-mode object without data unpacks to nothing: error byte 3,
  // or BadCall.
  BitPipes empty;
  empty.SetOwnMem(true);
  uint32_t count = 0;
  unsigned char err = 0;
  EXPECT_EQ(empty.GetList(&count, &err), nullptr);
  EXPECT_EQ(err, 3);
  EXPECT_EQ(CodeOf([&] { empty.Values(); }), kBadCall);

  // A stored object without data: error byte 4, or none. A header of 0 is
  // an empty object in both forms.
  const std::string noData = testing::U32s({17, 0, 0, 0, 0, 0, 1});
  std::istringstream a(noData), b(noData);
  err = 0;
  BitPipes loaded(&a, false, &err);
  EXPECT_EQ(err, 4);
  EXPECT_EQ(BitPipes::Load(&b, false), nullptr);
  std::istringstream zero(testing::U32s({0}));
  std::unique_ptr<BitPipes> nothing = BitPipes::Load(&zero, false);
  // Null stands for a refused load, so a stored empty object has to come back as a real object of
  // size 0.
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->GetSize(), 0u);
}

// String A at 0, 2 and 512, string B at 1.
void Fill(FieldStore& fs) {
  fs.CreateNewList(0);
  fs.CreateNewList(1);
  fs.Append(0, 2);
  fs.Append(0, 512);
}

TEST(FieldStoreForms, TranslationsReportWhatTheFormsRaise) {
  FieldStore fs(100);
  fs.CreateNewList(0);
  fs.CreateNewList(1);
  unsigned char err = 0;
  // The result is the list's new length: {0} becomes {0, 2}, hence 2. That leaves 0 free to mark a
  // refused insertion, as further down.
  EXPECT_EQ(fs.InsertInList(0, 2, &err), 2u);
  EXPECT_EQ(fs.Append(0, 512), 3u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Vec(fs.Occurrences(0)), (std::vector<uint32_t>{0, 2, 512}));
  EXPECT_EQ(CodeOf([&] { fs.Occurrences(nullptr, 0); }), kBadCall);

  EXPECT_FALSE(fs.Fixate());
  EXPECT_EQ(fs.GetFixed(), FieldStore::kFixed);
  EXPECT_FALSE(fs.Fixate());  // already fixed: nothing to do, not a failure
  fs.MakeFixed();
  EXPECT_FALSE(fs.CanAppend());
  EXPECT_EQ(fs.InsertInList(0, 600, &err), 0u);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { fs.Append(0, 600); }), kBadCall);

  // State 1: the chunk's elements in place, a copy through GetList.
  const ListElements inPlace = fs.Occurrences(0);
  EXPECT_EQ(inPlace.data(), fs.GetFixedList(0).data());
  uint32_t count = 0;
  err = 0;
  RWIndex_t* copy = fs.GetList(0, &count, &err);
  EXPECT_EQ(std::vector<uint32_t>(copy, copy + count), Vec(inPlace));
  EXPECT_NE(copy, inPlace.data());
  fs.ReleaseList(copy, 0);
  RWIndex_t* slot = fs.GetList(1, &count, &err);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(*slot, 1u);
  fs.ReleaseList(slot, 1);

  // State 2 reads through the stream only.
  std::stringstream stream;
  fs.Save(&stream);
  // Loaded with true, the store leaves its occurrences in the stream, which must therefore outlive
  // it and be passed to each read.
  FieldStore disk(&stream, true);
  EXPECT_EQ(disk.GetList(0, &count, &err), nullptr);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { disk.Occurrences(0); }), kBadCall);
  EXPECT_EQ(Vec(disk.Occurrences(&stream, 0)), (std::vector<uint32_t>{0, 2, 512}));
  EXPECT_EQ(Vec(disk.Occurrences(&stream, 1)), (std::vector<uint32_t>{1}));

  // Without a node array nothing can be appended or fixed.
  FieldStore bare;
  // One occurrence needs no node, so creating a list works here; the second occurrence is what
  // fails.
  bare.CreateNewList(7);
  err = 0;
  EXPECT_EQ(bare.InsertInList(0, 8, &err), 0u);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(CodeOf([&] { bare.Append(0, 8); }), kBadCall);
  EXPECT_EQ(CodeOf([&] { bare.Fixate(); }), kBadCall);
  EXPECT_EQ(CodeOf([&] { bare.MakeFixed(); }), kBadCall);
}

TEST(FieldStoreForms, SavedBytesDoNotDependOnTheForm) {
  // Save writes each list with IndexList::Write; the bytes are those a
  // store built and fixed through the error-byte calls writes.
  FieldStore viaForms(100);
  Fill(viaForms);
  FieldStore viaErrorBytes(100);
  viaErrorBytes.CreateNewList(0);
  viaErrorBytes.CreateNewList(1);
  unsigned char err = 0;
  viaErrorBytes.InsertInList(0, 2, &err);
  viaErrorBytes.InsertInList(0, 512, &err);
  // The building state has to come first, because a fixed store does not go back. Both rounds use
  // the same two stores, so saving must leave them fit to be fixed.
  for (bool fix : {false, true}) {
    if (fix) {
      viaForms.MakeFixed();
      EXPECT_FALSE(viaErrorBytes.Fixate());
    }
    std::ostringstream a, b;
    viaForms.Save(&a);
    viaErrorBytes.Save(&b);
    EXPECT_EQ(a.str(), b.str()) << fix;
  }
}

TEST(HashVTableForms, FindAndAddAgainstSearchAndInsert) {
  HashVTable table(100);
  // The first value stays: 71 and 72 are turned down and Find goes on giving 70. Insert reports
  // the known key as 0 and the second new key as 2.
  EXPECT_EQ(table.Add(7, 70), HashVTable::AddOutcome::kAdded);
  EXPECT_EQ(table.Add(7, 71), HashVTable::AddOutcome::kPresent);
  EXPECT_EQ(table.Insert(7, 72), 0);
  EXPECT_EQ(table.Insert(8, 0), 2);
  for (bool fixed : {false, true}) {
    // The second round repeats the lookups after CreateIndLists and expects the same answers.
    if (fixed) table.CreateIndLists();
    EXPECT_EQ(table.Find(7), 70u) << fixed;
    EXPECT_EQ(table.Search(7), 71u) << fixed;
    EXPECT_EQ(table.Find(8), 0u) << fixed;  // a value of 0 is found, not absent
    EXPECT_EQ(table.Search(8), 1u) << fixed;
    EXPECT_EQ(table.Find(9), std::nullopt) << fixed;
    EXPECT_EQ(table.Search(9), 0u) << fixed;
  }
  std::stringstream stream;
  table.Save(&stream);
  HashVTable disk(&stream, true);
  EXPECT_EQ(disk.Find(&stream, 7), 70u);
  EXPECT_EQ(disk.Search(&stream, 8), 1u);
  EXPECT_EQ(disk.Find(&stream, 9), std::nullopt);
  // Without the stream an empty result does not mean the key is absent: key 7 was found through
  // the stream above.
  EXPECT_EQ(disk.Find(7), std::nullopt);  // its lists are in the stream
  EXPECT_EQ(disk.Search(7), 0u);

  HashVTable nearlyFull(100);
  nearlyFull.SetMaxSize(3);
  // With a maximum of 3 the first entry already reports the limit, and Insert gives -1 for the
  // second. Neither is a refusal, as Find still returns 20 for key 2.
  EXPECT_EQ(nearlyFull.Add(1, 10), HashVTable::AddOutcome::kAddedAtLimit);
  EXPECT_EQ(nearlyFull.Insert(2, 20), -1);
  EXPECT_EQ(nearlyFull.Find(2), 20u);
}

}  // namespace
}  // namespace Pelk::Sorv2
