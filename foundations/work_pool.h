// WorkPool: the worker threads that every search of the process shares, and
// FanOut, the one way a search splits its work among them.
//
// A database search fans out over its modules and every module search over
// ranges of candidate records; many host threads may search at once. Giving
// each piece a thread of its own would start hosts x modules x ranges
// threads; here there are never more workers than the machine has cores,
// and a thread that fans out works on its own pieces itself instead of only
// waiting. It waits only for pieces that another thread has already begun,
// so nested fan-outs cannot deadlock however few workers there are.
//
// Thread safety: every member may be called from any thread.
#ifndef PELK_SORV2_FOUNDATIONS_WORK_POOL_H_
#define PELK_SORV2_FOUNDATIONS_WORK_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Pelk::Sorv2 {

class WorkPool {
 public:
  // The pool of the process: one worker fewer than the cores this process
  // may run on (the thread that fans out is the remaining one), started on
  // first use and joined at exit.
  static WorkPool& Shared();

  // Raises what starting a worker raised (the workers already started stop
  // again first).
  explicit WorkPool(unsigned workers);
  ~WorkPool();  // joins every worker; jobs still queued are dropped

  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned WorkerCount() const { return static_cast<unsigned>(m_workers.size()); }

  // Runs `job` on a worker some time later. A job must not throw.
  // REQUIRES: WorkerCount() > 0.
  void Post(std::function<void()> job);

 private:
  void Work();
  void StopWorkers();

  std::mutex m_mutex;  // guards m_jobs and m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

// Runs body(0) .. body(count - 1) on the calling thread and the workers of
// `pool`, and returns when all have ended. The calling thread takes pieces
// in order like any worker. When a piece throws, the others still run; then
// FanOut raises BaseException 17 with the text of the failure of the lowest
// piece index.
void FanOut(size_t count, const std::function<void(size_t)>& body,
            WorkPool& pool = WorkPool::Shared());

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_WORK_POOL_H_
