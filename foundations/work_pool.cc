#include "foundations/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "pelk/base.h"

namespace Pelk::Sorv2 {

namespace {

// How long a thread spins before it sleeps once no other thread is busy
// with the pool's work: longer than the time between the fan-outs of a host
// thread that searches one query after another, so that the workers of its
// next search are still awake.
constexpr std::chrono::microseconds kSpin{300};
// How long a thread spins at most while other threads are still busy: a
// worker whose piece of a database search ended while the other modules
// still run, or a search waiting for its last pieces, would otherwise sleep
// through the rest of an unevenly split search and be woken for the next
// fan-out (or the end of this one) 50-100 us late.
constexpr std::chrono::microseconds kSpinWhileBusy{2000};

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The pieces of one FanOut call. Workers that come late find no piece left
// and only drop their reference; the body is never touched after the last
// piece ended, so it may live on the caller's stack.
struct FanOutGroup {
  FanOutGroup(size_t n, const std::function<void(size_t)>& b) : count(n), body(&b) {}

  // Takes pieces until none is left.
  void RunPieces() {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      std::optional<std::string> error;
      try {
        (*body)(i);
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "Unknown error in worker task.";
      }
      if (error) {
        std::lock_guard<std::mutex> lock(mutex);
        if (i < failedPiece) {
          failedPiece = i;
          failure = std::move(*error);
        }
      }
      if (ended.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
        // Under the lock: a waiter tests `ended` under it before it sleeps.
        std::lock_guard<std::mutex> lock(mutex);
        allEnded.notify_all();
      }
    }
  }

  const size_t count;
  const std::function<void(size_t)>* body;
  std::atomic<size_t> next{0};
  std::atomic<size_t> ended{0};  // pieces that ended; the failure is set before
  std::mutex mutex;  // guards the members below
  std::condition_variable allEnded;
  size_t failedPiece = SIZE_MAX;
  std::string failure;
};

// The pool the calling thread counts as busy in, if any.
thread_local const WorkPool* t_busyIn = nullptr;

}  // namespace

WorkPool::BusyScope::BusyScope(WorkPool& pool) : m_pool(nullptr), m_previous(t_busyIn) {
  if (t_busyIn == &pool) return;
  m_pool = &pool;
  t_busyIn = &pool;
  pool.m_busy.fetch_add(1, std::memory_order_relaxed);
}

WorkPool::BusyScope::~BusyScope() {
  if (!m_pool) return;
  m_pool->m_busy.fetch_sub(1, std::memory_order_relaxed);
  t_busyIn = m_previous;
}

unsigned WorkPool::IdleCores() const {
  const unsigned busy = m_busy.load(std::memory_order_relaxed);
  return busy < m_cores ? m_cores - busy : 0;
}

WorkPool& WorkPool::Shared() {
  static WorkPool pool(UsableCores() - 1);
  return pool;
}

WorkPool::WorkPool(unsigned workers) : m_cores(workers + 1) {
  m_workers.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back(&WorkPool::Work, this);
  } catch (...) {
    // A running thread must not outlive the pool that was never made.
    StopWorkers();
    throw;
  }
}

WorkPool::~WorkPool() { StopWorkers(); }

void WorkPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping.store(true, std::memory_order_relaxed);
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void WorkPool::Post(const std::function<void()>& job, size_t copies) {
  size_t queued;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      for (size_t c = 0; c < copies; ++c) m_jobs.push_back(job);
    } catch (...) {
      copies = m_jobs.size() - m_queued.load(std::memory_order_relaxed);
      m_queued.store(m_jobs.size(), std::memory_order_release);
      Wake(copies, m_jobs.size());
      throw;
    }
    queued = m_jobs.size();
    m_queued.store(queued, std::memory_order_release);
  }
  Wake(copies, queued);
}

void WorkPool::Wake(size_t posted, size_t queued) {
  // Spinning workers take jobs without a wake-up. A worker that stops
  // spinning drops its count before it looks at the queue under the lock,
  // so either it finds the jobs or the count read here leaves it out.
  const size_t spinning = m_spinning.load();
  const size_t wakes = queued > spinning ? std::min(posted, queued - spinning) : 0;
  for (size_t w = 0; w < wakes; ++w) m_wake.notify_one();
}

void WorkPool::SpinWhile(const std::function<bool()>& pending) const {
  // The calling thread is not one of the others it waits for.
  const unsigned self = t_busyIn == this ? 1 : 0;
  const auto start = std::chrono::steady_clock::now();
  auto othersBusy = start;  // the last time another thread was busy
  while (pending() &&
         m_busy.load(std::memory_order_relaxed) + m_spinning.load(std::memory_order_relaxed) <=
             m_cores) {
    const auto now = std::chrono::steady_clock::now();
    if (m_busy.load(std::memory_order_relaxed) > self) othersBusy = now;
    if (now - othersBusy >= kSpin || now - start >= kSpinWhileBusy) break;
    // A thread of another process that shares the core runs first.
    for (int k = 0; k < 8; ++k) __builtin_ia32_pause();
    sched_yield();
  }
}

bool WorkPool::TryTake(std::function<void()>& job) {
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock() || m_jobs.empty()) return false;
  job = std::move(m_jobs.front());
  m_jobs.pop_front();
  m_queued.store(m_jobs.size(), std::memory_order_relaxed);
  return true;
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> job;
    bool taken = false;
    m_spinning.fetch_add(1);
    SpinWhile([&] {
      if (m_stopping.load(std::memory_order_relaxed)) return false;
      taken = m_queued.load(std::memory_order_acquire) != 0 && TryTake(job);
      return !taken;
    });
    m_spinning.fetch_sub(1);
    if (!taken) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] {
        return m_stopping.load(std::memory_order_relaxed) || !m_jobs.empty();
      });
      if (m_stopping.load(std::memory_order_relaxed)) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_queued.store(m_jobs.size(), std::memory_order_relaxed);
    }
    const BusyScope busy(*this);
    job();
  }
}

void FanOut(size_t count, const std::function<void(size_t)>& body, WorkPool& pool) {
  if (count == 0) return;
  const WorkPool::BusyScope busy(pool);
  auto group = std::make_shared<FanOutGroup>(count, body);
  const size_t helpers = std::min<size_t>({count - 1, pool.WorkerCount(), pool.IdleCores()});
  try {
    if (helpers > 0) pool.Post([group] { group->RunPieces(); }, helpers);
  } catch (const std::bad_alloc&) {
    // Fewer helpers: this thread takes the pieces nobody else takes, and
    // returns only when the helpers already posted have ended theirs.
  }
  group->RunPieces();
  // The pieces left are running on other threads and end soon, as a rule
  // sooner than this thread would wake from a sleep.
  auto pending = [&] { return group->ended.load(std::memory_order_acquire) != count; };
  pool.SpinWhile(pending);
  if (pending()) {
    std::unique_lock<std::mutex> lock(group->mutex);
    group->allEnded.wait(lock, [&] { return !pending(); });
  }
  if (group->failedPiece != SIZE_MAX) throw BaseException(eErrTaskFailed, group->failure);
}

}  // namespace Pelk::Sorv2
