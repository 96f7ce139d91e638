/*
 * Runs queued jobs on a fixed set of threads, first in, first out. One mutex guards the queue and
 * the shutdown flag. Shutdown lets the workers empty the queue before it joins them.
 */
#include "tools/sorv/request_pool.h"

namespace sorv {

RequestPool::RequestPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

RequestPool::~RequestPool() { Shutdown(); }

void RequestPool::Enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  work_ready_.notify_one();
}

void RequestPool::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutting_down_) return;
    shutting_down_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void RequestPool::WaitUntilStarted(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue means each job was taken by a worker, not that it has finished.
  started_.wait_for(lock, limit, [this] { return jobs_.empty(); });
}

void RequestPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return shutting_down_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // shutting down with nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    started_.notify_all();
    // Called without the lock, so other workers can take jobs meanwhile.
    job();
  }
}

}  // namespace sorv
