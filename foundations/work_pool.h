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
// A worker that runs out of jobs spins before it sleeps, and so does a
// thread that waits for the last pieces of its fan-out: for a short while
// once no other thread is busy, and for longer while others are (their
// search may end and fan out again any moment), but only while the busy and
// spinning threads leave no thread without a core: a sleeping thread can
// take 50-100 us to wake (on a virtual machine as a rule), longer than many
// pieces run, and a spinning thread must not take a core that a busy thread
// could use.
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

  unsigned WorkerCount() const { return m_cores - 1; }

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

  // Runs `copies` copies of `job` on workers some time later, each on one
  // worker. A job must not throw. Raises what queueing raised; the copies
  // queued before that still run.
  // REQUIRES: WorkerCount() > 0.
  void Post(const std::function<void()>& job, size_t copies = 1);

  // Spins while `pending()` holds, only while the busy and spinning threads
  // leave no thread without a core, and for a short while at most after the
  // last busy thread other than the caller ended (a few times longer at
  // most in all); for a thread that waits for what other threads are about
  // to end.
  void SpinWhile(const std::function<bool()>& pending) const;

 private:
  void Work();
  // Takes the oldest job if the queue is free to lock at once and has one.
  bool TryTake(std::function<void()>& job);
  // Wakes sleeping workers for `posted` new jobs of the `queued` ones.
  void Wake(size_t posted, size_t queued);
  void StopWorkers();

  std::mutex m_mutex;  // guards m_jobs; written under it: m_queued, m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  std::atomic<size_t> m_queued{0};  // m_jobs.size(), for spinning workers
  std::atomic<bool> m_stopping{false};
  std::atomic<unsigned> m_busy{0};  // threads inside a BusyScope of this pool
  std::atomic<unsigned> m_spinning{0};  // workers spinning for a job
  // The workers and the thread that fans out; set before a worker starts,
  // which reads it.
  const unsigned m_cores;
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
