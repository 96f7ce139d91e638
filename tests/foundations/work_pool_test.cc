#include "foundations/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

TEST(FanOutTest, BusyThreadsCountOnceAndHoldTheirCores) {
  WorkPool pool(2);  // three cores: the workers and the caller
  EXPECT_EQ(pool.IdleCores(), 3u);
  {
    const WorkPool::BusyScope search(pool);
    const WorkPool::BusyScope nested(pool);
    EXPECT_EQ(pool.IdleCores(), 2u);
    std::thread([&] {
      const WorkPool::BusyScope other(pool);
      EXPECT_EQ(pool.IdleCores(), 1u);
    }).join();
    WorkPool elsewhere(1);
    const WorkPool::BusyScope there(elsewhere);
    EXPECT_EQ(elsewhere.IdleCores(), 1u);
    EXPECT_EQ(pool.IdleCores(), 2u);
  }
  EXPECT_EQ(pool.IdleCores(), 3u);
}

TEST(FanOutTest, WhenBusyThreadsHoldEveryCoreTheCallerRunsEveryPiece) {
  // Two host threads stay busy while the third fans out: no core is idle,
  // so no worker is asked to help.
  WorkPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int holding = 0;
  bool release = false;
  std::vector<std::thread> hosts;
  for (int h = 0; h < 2; ++h) {
    hosts.emplace_back([&] {
      const WorkPool::BusyScope busy(pool);
      std::unique_lock<std::mutex> lock(mutex);
      ++holding;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding == 2; });
  }
  std::set<std::thread::id> threads;
  FanOut(50, [&](size_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }, pool);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (std::thread& t : hosts) t.join();
}

TEST(FanOutTest, JobsPostedToSpinningAndSleepingWorkersAllRun) {
  // Gaps between the posts shorter and longer than a worker spins, so that
  // jobs reach spinning workers, sleeping ones and workers between the two;
  // the same again while this thread counts as busy, which keeps workers
  // spinning for longer, but not for ever.
  WorkPool pool(3);
  std::atomic<int> runs{0};
  int posted = 0;
  auto postWithGaps = [&](std::initializer_list<int> gapsUs) {
    for (const int gapUs : gapsUs) {
      for (int round = 0; round < 10; ++round) {
        const size_t copies = 1 + round % 3;
        pool.Post([&] { ++runs; }, copies);
        posted += static_cast<int>(copies);
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
      }
    }
  };
  postWithGaps({0, 20, 200, 2000});
  {
    const WorkPool::BusyScope busy(pool);
    postWithGaps({0, 200, 1000, 5000});
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (runs < posted && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(runs, posted);
  // Fan-outs one after another from several hosts, each waiting for pieces
  // that workers run, with gaps that let the workers fall asleep.
  std::vector<std::thread> hosts;
  std::atomic<int> pieces{0};
  for (int h = 0; h < 3; ++h) {
    hosts.emplace_back([&, h] {
      for (int k = 0; k < 30; ++k) {
        FanOut(4, [&](size_t) { ++pieces; }, pool);
        if ((k + h) % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(pieces, 3 * 30 * 4);
}

TEST(FanOutTest, SharedPoolLeavesOneCoreToTheCaller) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_LT(WorkPool::Shared().WorkerCount(), cores);
}

}  // namespace
}  // namespace Pelk::Sorv2
