#include "foundations/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pelk/base.h"

namespace Pelk::Sorv2 {
namespace {

TEST(FanOutTest, RunsEveryPieceOnceOnPoolsOfAnySize) {
  for (unsigned workers : {0u, 1u, 3u}) {
    WorkPool pool(workers);
    for (size_t count : {0u, 1u, 2u, 100u}) {
      std::vector<std::atomic<int>> runs(count);
      FanOut(count, [&](size_t i) { ++runs[i]; }, pool);
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i], 1) << "workers " << workers << ", piece " << i << " of " << count;
      }
    }
  }
}

TEST(FanOutTest, NestedFanOutsFromManyThreadsNeverDeadlockNorExceedTheWorkers) {
  // Host threads x modules x ranges, three levels deep, on two workers:
  // every waiting thread runs its own pieces, so all of them end, and the
  // pieces run only on the hosts and the two workers.
  WorkPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> leaves{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < 6; ++h) {
    hosts.emplace_back([&] {
      FanOut(4, [&](size_t) {
        FanOut(3, [&](size_t) {
          FanOut(5, [&](size_t) {
            ++leaves;
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
          }, pool);
        }, pool);
      }, pool);
    });
  }
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(leaves, 6 * 4 * 3 * 5);
  EXPECT_LE(threads.size(), 6u + 2u);
}

TEST(FanOutTest, FailureOfTheLowestPieceIsRaisedAfterAllPiecesRan) {
  WorkPool pool(3);
  std::atomic<int> ran{0};
  try {
    FanOut(40, [&](size_t i) {
      ++ran;
      if (i == 7 || i == 30) throw std::runtime_error("piece " + std::to_string(i));
    }, pool);
    FAIL() << "no exception";
  } catch (const BaseException& e) {
    EXPECT_EQ(e.GetErrorId(), eErrTaskFailed);
    EXPECT_EQ(e.GetErrorArg(), "piece 7");
  }
  EXPECT_EQ(ran, 40);
}

TEST(FanOutTest, SharedPoolLeavesOneCoreToTheCaller) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_LT(WorkPool::Shared().WorkerCount(), cores);
}

}  // namespace
}  // namespace Pelk::Sorv2
