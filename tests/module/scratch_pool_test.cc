// The pool of search scratches: a thread that starts after others ended
// gets their grown vectors, every scratch is lent with the room of the
// largest, a thread gets back its own scratch while it is idle, and the pool
// makes no more scratches than were lent at once.
#include "module/scratch_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Pelk {
namespace Sorv2 {
namespace {

TEST(ScratchPoolTest, ANewThreadGetsTheScratchOfAThreadThatEnded) {
  ScratchPool pool;
  const SearchScratch* first = nullptr;
  std::thread([&] {
    const ScratchPool::Lease lease(pool);
    lease->candidates.resize(1000);
    lease->candidates.clear();
    first = &*lease;
  }).join();

  // Given back also by a search that raises.
  std::thread([&] {
    try {
      const ScratchPool::Lease lease(pool);
      EXPECT_EQ(&*lease, first);
      throw std::runtime_error("search failed");
    } catch (const std::runtime_error&) {
    }
  }).join();

  std::thread([&] {
    const ScratchPool::Lease lease(pool);
    EXPECT_EQ(&*lease, first);
    EXPECT_GE(lease->candidates.capacity(), 1000u);
  }).join();
  EXPECT_EQ(pool.Made(), 1u);
  EXPECT_EQ(pool.Idle(), 1u);
}

TEST(ScratchPoolTest, EveryScratchIsLentWithTheRoomOfTheLargestGivenBack) {
  ScratchPool pool;
  SearchScratch::Room grown{};
  auto noteRoom = [&](const SearchScratch& s) {
    const SearchScratch::Room room = s.Capacities();
    for (size_t i = 0; i < room.size(); ++i) grown[i] = std::max(grown[i], room[i]);
  };
  {
    // Two searches at once, growing different vectors.
    const ScratchPool::Lease a(pool);
    a->candidates.resize(5000);
    a->counts.Prepare(3000);
    a->counts.Clear();
    {
      const ScratchPool::Lease b(pool);
      b->sortBuffer.resize(7000);
      b->rareMatches.assign(20, 7);
      noteRoom(*b);
    }
    noteRoom(*a);
  }
  // Three at once: the third is made now.
  const ScratchPool::Lease a(pool);
  const ScratchPool::Lease b(pool);
  const ScratchPool::Lease c(pool);
  EXPECT_EQ(pool.Made(), 3u);
  for (const ScratchPool::Lease* lease : {&a, &b, &c}) {
    const SearchScratch::Room room = (**lease).Capacities();
    for (size_t i = 0; i < room.size(); ++i) EXPECT_GE(room[i], grown[i]) << "vector " << i;
  }
  // Room for counts is no count: a walking count starts from zero.
  for (const ScratchPool::Lease* lease : {&a, &b, &c}) {
    RecordCounts& counts = (**lease).counts;
    counts.Prepare(3000);
    for (uint32_t r = 0; r < 3000; ++r) ASSERT_EQ(counts.Of(r), 0u) << r;
    counts.Clear();
  }
}

TEST(ScratchPoolTest, AThreadGetsBackTheScratchItGaveBackLast) {
  ScratchPool pool;
  std::optional<ScratchPool::Lease> mine(pool);
  const SearchScratch* const first = &**mine;
  const SearchScratch* other = nullptr;
  // Another thread gives its scratch back after this one: it lies on top.
  std::barrier step(2);
  std::thread t([&] {
    const ScratchPool::Lease lease(pool);
    other = &*lease;
    step.arrive_and_wait();
    step.arrive_and_wait();
  });
  step.arrive_and_wait();
  mine.reset();
  step.arrive_and_wait();
  t.join();
  ASSERT_NE(first, other);

  mine.emplace(pool);
  EXPECT_EQ(&**mine, first);
  mine.reset();
  // A thread that gave none back gets the one given back last.
  std::thread([&] {
    const ScratchPool::Lease lease(pool);
    EXPECT_EQ(&*lease, first);
  }).join();
  EXPECT_EQ(pool.Made(), 2u);
}

TEST(ScratchPoolTest, MakesOnlyAsManyAsAreLentAtOnce) {
  ScratchPool pool;
  constexpr int kThreads = 6;
  for (int round = 0; round < 3; ++round) {
    // Every thread holds its lease until all hold one.
    std::barrier allLent(kThreads);
    std::vector<const SearchScratch*> lent(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const ScratchPool::Lease lease(pool);
        lease->matches.resize(static_cast<size_t>(t) + 1);
        lent[t] = &*lease;
        allLent.arrive_and_wait();
      });
    }
    for (std::thread& t : threads) t.join();
    for (int a = 0; a < kThreads; ++a) {
      for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(lent[a], lent[b]) << "round " << round;
    }
    EXPECT_EQ(pool.Made(), static_cast<size_t>(kThreads)) << "round " << round;
    EXPECT_EQ(pool.Idle(), static_cast<size_t>(kThreads)) << "round " << round;
  }
}

}  // namespace
}  // namespace Sorv2
}  // namespace Pelk
