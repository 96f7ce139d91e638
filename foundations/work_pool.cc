#include "foundations/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "pelk/base.h"

namespace Pelk::Sorv2 {

namespace {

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
      std::lock_guard<std::mutex> lock(mutex);
      if (error && i < failedPiece) {
        failedPiece = i;
        failure = std::move(*error);
      }
      if (++ended == count) allEnded.notify_all();
    }
  }

  const size_t count;
  const std::function<void(size_t)>* body;
  std::atomic<size_t> next{0};
  std::mutex mutex;  // guards the members below
  std::condition_variable allEnded;
  size_t ended = 0;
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
  const unsigned cores = WorkerCount() + 1;
  const unsigned busy = m_busy.load(std::memory_order_relaxed);
  return busy < cores ? cores - busy : 0;
}

WorkPool& WorkPool::Shared() {
  static WorkPool pool(UsableCores() - 1);
  return pool;
}

WorkPool::WorkPool(unsigned workers) {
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
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void WorkPool::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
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
    for (size_t h = 0; h < helpers; ++h) pool.Post([group] { group->RunPieces(); });
  } catch (const std::bad_alloc&) {
    // Fewer helpers: this thread takes the pieces nobody else takes, and
    // returns only when the helpers already posted have ended theirs.
  }
  group->RunPieces();
  std::unique_lock<std::mutex> lock(group->mutex);
  group->allEnded.wait(lock, [&] { return group->ended == count; });
  if (group->failedPiece != SIZE_MAX) throw BaseException(eErrTaskFailed, group->failure);
}

}  // namespace Pelk::Sorv2
