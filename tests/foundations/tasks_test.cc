/*
 * Runs small actions through Task and checks states, results, errors and lifetimes. A task pairs a
 * pointer to an action with one argument; Start launches it, and Wait, WaitAll or GetResult bring
 * its outcome back to the calling thread. Several tasks may share one action, so each test
 * declares the action ahead of its tasks, which makes it outlive them.
 */
#include "pelk/sorv2/foundations/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pelk/sorv2/foundations/sorv_exception.h"

namespace Pelk {
namespace {

// Half-open: last is not summed, so adjoining ranges can share a bound without counting a number
// twice.
struct Range {
  int first;
  int last;
};

class SumAction : public TaskAction<Range, long> {
 public:
  long Action(Range r) override {
    long sum = 0;
    for (int i = r.first; i < r.last; ++i) sum += i;
    return sum;
  }
};

// The pointer result type lets a test tell an empty result, nullptr, from a computed one. Code 0
// selects a plain standard exception, any other code the library's own, so both routes into the
// task's error text are covered.
class FailingAction : public TaskAction<int, int*> {
 public:
  int* Action(int code) override {
    if (code == 0) throw std::runtime_error("plain failure");
    throw Sorv2::SorvException(code, "module 2");
  }
};

TEST(TaskTest, RunsOnAWorkerThreadAndEndsInState3) {
  class ThreadIdAction : public TaskAction<int, std::thread::id> {
   public:
    std::thread::id Action(int) override { return std::this_thread::get_id(); }
  } action;
  Task<int, std::thread::id> task(&action, 0);
  EXPECT_EQ(task.GetTaskState(), eTaskCreated);
  task.Start();
  // No Wait comes first: GetResult itself has to block until the action has run, which the ended
  // state on the next line confirms.
  EXPECT_NE(task.GetResult(), std::this_thread::get_id());
  EXPECT_EQ(task.GetTaskState(), eTaskEnded);
  EXPECT_EQ(task.GetTaskError(), "");
}

TEST(TaskTest, ManyTasksWithWaitAll) {
  SumAction action;
  std::vector<std::unique_ptr<Task<Range, long>>> owned;
  std::vector<Task<Range, long>*> tasks;
  for (int i = 0; i < 16; ++i) {
    // The ranges join without gaps: 0 to 999, 1000 to 1999, up to 15000 to 15999. The total is
    // therefore the sum of 0 to 15999, which is 127,992,000, and a lost or repeated task would
    // change it.
    owned.push_back(std::make_unique<Task<Range, long>>(&action, Range{i * 1000, (i + 1) * 1000}));
    tasks.push_back(owned.back().get());
  }
  for (auto* t : tasks) t->Start();
  Task<Range, long>::WaitAll(tasks);
  long total = 0;
  for (auto* t : tasks) {
    EXPECT_EQ(t->GetTaskState(), eTaskEnded);
    total += t->GetResult();
  }
  EXPECT_EQ(total, 16000L * 15999 / 2);
}

TEST(TaskTest, FailureGivesState5AndGetResultThrows17WithTheText) {
  FailingAction action;
  const struct {
    int code;
    const char* text;
  } kRows[] = {
      {502, "DiskReadError: module 2"},
      {0, "plain failure"},
  };
  for (const auto& row : kRows) {
    Task<int, int*> task(&action, row.code);
    task.Start();
    // Wait returns normally for a failed task; the stored failure is raised only by GetResult
    // below.
    task.Wait();
    EXPECT_EQ(task.GetTaskState(), eTaskFailed);
    EXPECT_EQ(task.GetTaskError(), row.text);
    try {
      task.GetResult();
      // Records the failure without leaving the loop, so the other row is still tested.
      ADD_FAILURE() << "no exception";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.GetErrorId(), 17);
      EXPECT_EQ(e.GetErrorArg(), row.text);
    }
  }
}

TEST(TaskTest, ResultIsEmptyUntilTheActionRan) {
  FailingAction action;
  // Code 1 would throw if the action ran, so a quiet nullptr shows that GetResult neither starts
  // the task nor blocks on it.
  Task<int, int*> never_started(&action, 1);
  EXPECT_EQ(never_started.GetResult(), nullptr);
  EXPECT_EQ(never_started.GetTaskState(), eTaskCreated);
}

// Outer tasks each start and wait for inner tasks, as a database search
// waits for its modules' evaluation tasks. More outer tasks than cores must
// not starve the inner ones.
class NestedAction : public TaskAction<int, long> {
 public:
  long Action(int inner_count) override {
    SumAction sum;
    std::vector<std::unique_ptr<Task<Range, long>>> owned;
    std::vector<Task<Range, long>*> tasks;
    for (int i = 0; i < inner_count; ++i) {
      owned.push_back(std::make_unique<Task<Range, long>>(&sum, Range{0, 100}));
      tasks.push_back(owned.back().get());
      tasks.back()->Start();
    }
    // The inner tasks point at the local sum action, so they have to finish before this frame
    // unwinds. Each yields 0 + 1 + ... + 99 = 4950.
    Task<Range, long>::WaitAll(tasks);
    long total = 0;
    for (auto* t : tasks) total += t->GetResult();
    return total;
  }
};

TEST(TaskTest, NestedTasksDoNotDeadlock) {
  NestedAction action;
  // With 8 cores this makes 20 outer tasks. hardware_concurrency may return 0 when the count is
  // unknown, and the added 4 still leaves some nesting to test.
  const int outer = 2 * static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::vector<std::unique_ptr<Task<int, long>>> owned;
  for (int i = 0; i < outer; ++i) {
    owned.push_back(std::make_unique<Task<int, long>>(&action, 4));
    owned.back()->Start();
  }
  for (auto& t : owned) EXPECT_EQ(t->GetResult(), 4 * 4950);
}

TEST(TaskTest, ConcurrentWaitersAndStartTwice) {
  std::atomic<int> runs{0};
  class CountingAction : public TaskAction<std::atomic<int>*, int> {
   public:
    int Action(std::atomic<int>* runs) override {
      // Keeps the action running long enough for the second Start and the waiters to meet a task
      // in progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Returns the run count after this run, so a second run would show up as 2.
      return ++*runs;
    }
  } action;
  Task<std::atomic<int>*, int> task(&action, &runs);
  task.Start();
  task.Start();  // ignored: a task runs once
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) waiters.emplace_back([&task] { task.Wait(); });
  for (auto& w : waiters) w.join();
  EXPECT_EQ(task.GetResult(), 1);
  EXPECT_EQ(runs.load(), 1);
}

TEST(TaskTest, DestroyingAStartedTaskJoinsIt) {
  std::atomic<bool> done{false};
  class SlowAction : public TaskAction<std::atomic<bool>*, int> {
   public:
    int Action(std::atomic<bool>* done) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done->store(true);
      return 0;
    }
  } action;
  {
    // The inner scope destroys the task right after Start, while the action is normally still
    // asleep. The flag is declared outside because the action writes to it during that
    // destruction.
    Task<std::atomic<bool>*, int> task(&action, &done);
    task.Start();
  }
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace Pelk
