#include "foundations/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Pelk::Sorv2 {
namespace {

TEST(HugePagesTest, InsideCoversTheWholeHugePagesOfABlock) {
  constexpr uintptr_t kPage = kHugePageBytes;
  struct Case {
    uintptr_t start;
    size_t bytes;
    uintptr_t first;  // 0: no huge page inside
    size_t length;
  };
  const Case cases[] = {
      {kPage * 10, kPage, kPage * 10, kPage},                   // exactly one page
      {kPage * 10, kPage - 1, 0, 0},                            // below one page
      {kPage * 10 + 16, kPage, 0, 0},                           // one page long, straddling two
      {kPage * 10 + 16, 3 * kPage, kPage * 11, 2 * kPage},      // cut at both ends
      {kPage * 10 - 4096, 2 * kPage + 4096, kPage * 10, 2 * kPage},
  };
  for (const Case& c : cases) {
    const std::span<std::byte> pages = HugePagesInside(reinterpret_cast<void*>(c.start), c.bytes);
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.bytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pages.data()), c.first);
    EXPECT_EQ(pages.size(), c.length);
  }
  EXPECT_TRUE(HugePagesInside(nullptr, 8 * kPage).empty());
}

TEST(HugePagesTest, MovedVectorsKeepTheirElements) {
  for (const size_t n : {size_t{1000}, kHugePageBytes / sizeof(uint32_t) * 3 + 7}) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i * 2654435761u);
    const std::vector<uint32_t> before = v;
    const uint32_t* const data = v.data();
    MoveToHugePages(v);
    EXPECT_EQ(v, before);
    // A vector too small to hold a huge page keeps its memory; a large one
    // is moved into a block of exactly its size.
    if (n * sizeof(uint32_t) < kHugePageBytes) {
      EXPECT_EQ(v.data(), data);
    } else {
      EXPECT_EQ(v.capacity(), n);
    }
  }
  std::vector<std::string> empty;
  MoveToHugePages(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(HugePagesTest, HugePageVectorHasTheRoomAskedFor) {
  std::vector<float> v = HugePageVector<float>(3 * kHugePageBytes / sizeof(float));
  EXPECT_TRUE(v.empty());
  EXPECT_GE(v.capacity(), 3 * kHugePageBytes / sizeof(float));
  const float* const data = v.data();
  v.resize(v.capacity(), 1.5f);
  EXPECT_EQ(v.data(), data);
  EXPECT_EQ(v.back(), 1.5f);
}

}  // namespace
}  // namespace Pelk::Sorv2
