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
// The pool also counts the threads that are busy with its work: workers
// running a job and threads inside a BusyScope (a search, a fan-out). A
// fan-out asks for helpers only for the cores that no busy thread holds, so
// when host threads already keep every core busy, each runs its own pieces
// instead of handing them to workers that would only take turns with the
// hosts on the same cores (and make the hosts wait for a piece whose worker
// is not running).
//
// Thread safety: every member may be called from any thread.
#ifndef PELK_SORV2_FOUNDATIONS_WORK_POOL_H_
#define PELK_SORV2_FOUNDATIONS_WORK_POOL_H_

#include <atomic>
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

  // The cores that no busy thread holds: the workers plus one, less the
  // busy threads, at least 0.
  unsigned IdleCores() const;

  // Counts the calling thread as busy with this pool's work while it
  // lives; a thread counts once however many scopes it enters.
  class BusyScope {
   public:
    explicit BusyScope(WorkPool& pool = WorkPool::Shared());
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    WorkPool* m_pool;
    const WorkPool* m_previous;  // the pool the thread counted in before
  };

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
  std::atomic<unsigned> m_busy{0};  // threads inside a BusyScope of this pool
  std::vector<std::thread> m_workers;
};

// Runs body(0) .. body(count - 1) on the calling thread and the workers of
// `pool`, and returns when all have ended. The calling thread takes pieces
// in order like any worker; workers are asked to help only for idle cores.
// When a piece throws, the others still run; then FanOut raises
// BaseException 17 with the text of the failure of the lowest piece index.
void FanOut(size_t count, const std::function<void(size_t)>& body,
            WorkPool& pool = WorkPool::Shared());

}  // namespace Pelk::Sorv2

#endif  // PELK_SORV2_FOUNDATIONS_WORK_POOL_H_
