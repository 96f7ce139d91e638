// Damaged sections: every loader of the storage layer is fed truncated and
// bit-flipped copies of a valid section and must either load (and then
// answer reads without touching memory it does not own) or raise a library
// exception. Run under the sanitizer build to catch what a plain run cannot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/storage/hash_v_table.h"
#include "pelk/sorv2/storage/index_list.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {
namespace {

// Every third case truncates and the others flip bits, which gives 200 truncated and 400 flipped
// copies per call.
constexpr int kCasesPerSection = 600;

// Loads from a damaged copy of `section` kCasesPerSection times. Returns how
// many copies loaded; any exception other than the library's fails.
int Damage(const std::string& section, uint32_t seed,
           const std::function<void(std::istream*)>& loadAndRead) {
  // A fixed seed repeats the same damage on each run, so a failing case number can be reproduced.
  std::mt19937 rng(seed);
  int loaded = 0;
  for (int c = 0; c < kCasesPerSection; ++c) {
    std::string bytes = section;
    if (c % 3 == 0) {
      // The new length lies between 0 and one less than the original, so something is always cut
      // off. The section must not be empty, or the modulo would divide by zero.
      bytes.resize(rng() % bytes.size());
    } else {
      const int flips = 1 + static_cast<int>(rng() % 3);
      for (int f = 0; f < flips; ++f) {
        // Half of the flips hit the first bytes, where counts and headers are.
        const size_t span = (rng() % 2) ? std::min<size_t>(bytes.size(), 48) : bytes.size();
        // Flips one bit. Two flips can hit the same bit and cancel out, so a copy may come through
        // undamaged.
        bytes[rng() % span] ^= static_cast<char>(1u << (rng() % 8));
      }
    }
    std::stringstream in(bytes);
    try {
      // Loading and reading share one try block, so a library exception is accepted from either,
      // and only copies that pass both are counted.
      loadAndRead(&in);
      ++loaded;
    } catch (const BaseException&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "case " << c << ": not a library exception: " << e.what();
    }
  }
  return loaded;
}

// The results are ignored: damaged data may give any answer, as long as the reads stay within
// bounds and raise nothing but library exceptions.
void ReadOwn(const IndexList& list) {
  uint32_t count = 0;
  unsigned char err = 0;
  list.ReleaseList(list.GetList(&count, &err));
  // A damaged header can claim a huge size, so the element reads stop at 100.
  for (uint32_t i = 0; i < std::min<uint32_t>(list.GetSize(), 100); ++i) {
    err = 0;
    list.GetListElement(i, &err);
  }
  uint32_t first = 0, last = 0;
  list.SearchRange(77, &first, &last);
  err = 0;
  list.Search(77, &err);
}

// Makes the same reads through the stream, apart from SearchRange, which takes no stream.
void ReadStream(const IndexList& list, std::istream* in) {
  uint32_t count = 0;
  unsigned char err = 0;
  list.ReleaseList(list.GetList(in, &count, &err));
  for (uint32_t i = 0; i < std::min<uint32_t>(list.GetSize(), 100); ++i) {
    err = 0;
    list.GetListElement(in, i, &err);
  }
  err = 0;
  list.Search(in, 77, &err);
}

// The first two lists are too short to pack; the other three have 150, 100 and 60 elements and can
// be packed. They cover sorted values, one outlier among equal values, and small values mixed with
// very large ones.
std::vector<std::vector<uint32_t>> SampleLists() {
  std::vector<std::vector<uint32_t>> lists = {{9}, {4, 1, 7}};
  std::vector<uint32_t> sorted, unsorted(100, 5), wide;
  for (uint32_t i = 0; i < 150; ++i) sorted.push_back(3 * i);
  unsorted[50] = 1000;
  for (uint32_t i = 0; i < 60; ++i) wide.push_back(i % 7 == 0 ? 0xF0000000u + i : i);
  lists.push_back(sorted);
  lists.push_back(unsorted);
  lists.push_back(wide);
  return lists;
}

TEST(LoaderFuzz, TextStore) {
  TextStore store;
  // Lengths run from 0 to 6, so empty texts are stored as well.
  for (int i = 0; i < 20; ++i) store.Insert(std::u16string(i % 7, static_cast<char16_t>(u'a' + i)).c_str());
  std::ostringstream out;
  store.Save(&out);
  for (bool diskMode : {false, true}) {
    const int loaded = Damage(out.str(), diskMode ? 2 : 1, [&](std::istream* in) {
      TextStore loadedStore(in, diskMode);
      for (uint32_t id = 0; id < loadedStore.GetSize(); ++id) {
        unsigned char len = 0;
        // The copy belongs to the caller and is released with free, once for each id.
        std::free(loadedStore.GetTextItemCopy(id, &len));
        loadedStore.GetTextItemLen(id);
      }
    });
    // Without this check, a loader that refused every copy would pass unnoticed.
    EXPECT_GT(loaded, 0);
  }
}

TEST(LoaderFuzz, IndexListsInMemoryAndDiskMode) {
  std::ostringstream out;
  for (const auto& values : SampleLists()) {
    IndexList(values.data(), static_cast<uint32_t>(values.size()), 1).Save(&out);
  }
  Damage(out.str(), 3, [](std::istream* in) {
    // The temporary list lives until ReadOwn returns. Five loads match the five sample lists.
    for (int i = 0; i < 5; ++i) ReadOwn(IndexList(in, static_cast<unsigned char>(1)));
  });
  Damage(out.str(), 4, [](std::istream* in) {
    std::vector<IndexList> lists;
    unsigned char err = 0;
    // All five lists are loaded before the first is read, so the reads have to go back to earlier
    // places in the stream.
    for (int i = 0; i < 5; ++i) lists.emplace_back(in, &err);
    for (const IndexList& list : lists) ReadStream(list, in);
  });
}

TEST(LoaderFuzz, IndexListsInSharedArraysAndNodeArrays) {
  std::vector<uint32_t> chunk(512);
  std::vector<sll> nodes(512);
  uint32_t chunkNext = 0;
  uint32_t nodeNext = 0;
  std::ostringstream shared;
  std::ostringstream chained;
  for (const auto& values : SampleLists()) {
    const uint32_t n = static_cast<uint32_t>(values.size());
    // The samples take 1 + 3 + 150 + 100 + 60 = 314 places of the 512, and the free index ends at
    // that total.
    IndexList(values.data(), n, 0, chunk.data(), &chunkNext).Save(&shared, chunk.data());
    IndexList(values.data(), n, 0, nodes.data(), &nodeNext).Save(&chained, nodes.data());
  }
  for (bool diskMode : {false, true}) {
    Damage(shared.str(), diskMode ? 6 : 5, [&](std::istream* in) {
      // The array has exactly as many places as the undamaged lists need, so a count raised by
      // damage runs into the capacity, and a write beyond it would leave the allocation.
      std::vector<uint32_t> base(chunkNext);
      uint32_t next = 0;
      for (int i = 0; i < 5; ++i) {
        IndexList list(in, diskMode, base.data(), &next, chunkNext);
        uint32_t count = 0;
        unsigned char err = 0;
        list.ReleaseList(list.GetList(base.data(), &count, &err));
        err = 0;
        list.Search(77, base.data(), &err);
      }
    });
  }
  Damage(chained.str(), 7, [&](std::istream* in) {
    std::vector<sll> base(nodeNext);
    uint32_t next = 0;
    for (int i = 0; i < 5; ++i) {
      IndexList list(in, base.data(), &next, nodeNext);
      uint32_t count = 0;
      unsigned char err = 0;
      list.ReleaseList(list.GetList(base.data(), &count, &err));
      err = 0;
      // A damaged header may still load as an empty list, which has no element 0.
      if (list.GetSize() > 0) list.GetListElement(base.data(), 0, &err);
    }
  });
}

TEST(LoaderFuzz, HashVTable) {
  HashVTable table(100);
  std::mt19937 rng(8);
  // The 400 entries outgrow the initial 101 slots, so the saved table has been through several
  // growth steps.
  for (uint32_t i = 0; i < 400; ++i) table.Insert(rng(), i);
  std::ostringstream out;
  table.Save(&out);
  for (bool diskMode : {false, true}) {
    Damage(out.str(), diskMode ? 10 : 9, [&](std::istream* in) {
      HashVTable loaded(in, diskMode);
      for (uint32_t k : {0u, 77u, 0xFFFFFFFFu}) {
        loaded.Search(k);
        loaded.Search(in, k);
      }
      uint32_t count = 0;
      // Takes the key list and gives it straight back, with the same stream for both calls.
      loaded.ReleaseKeyList(loaded.GetKeyList(&count, in), in);
      // Insert rebuilds the slots from the loaded lists, so damaged keys pass through that path
      // too. A disk-mode table refuses inserts, so it is left out.
      if (!diskMode) loaded.Insert(5, 5);
    });
  }
}

}  // namespace
}  // namespace Pelk::Sorv2
