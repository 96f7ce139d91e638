// The threads of `sorv serve` that answer connections. The HTTP server
// hands every accepted connection to the pool through a Queue; a
// connection still waiting for a thread when the server stops would be
// closed unanswered, so stopping first waits until every accepted
// connection has a thread (WaitUntilStarted), and Shutdown then lets the
// threads finish the connections they serve.
//
// Thread rules: every call may come from any thread; Shutdown joins the
// threads and runs once (later calls and the destructor do nothing).
#ifndef SORV_TOOLS_REQUEST_POOL_H_
#define SORV_TOOLS_REQUEST_POOL_H_

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorv {

class RequestPool {
 public:
  explicit RequestPool(unsigned threads);
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // What the HTTP server takes as its task queue; the pool outlives it.
  class Queue : public httplib::TaskQueue {
   public:
    explicit Queue(RequestPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.Enqueue(std::move(fn)); }
    void shutdown() override { pool_.Shutdown(); }

   private:
    RequestPool& pool_;
  };

  void Enqueue(std::function<void()> job);
  void Shutdown();

  // Returns when no enqueued connection waits for a thread, or after `limit`.
  void WaitUntilStarted(std::chrono::milliseconds limit);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job was queued, or shutdown
  std::condition_variable started_;     // a job left the queue
  std::deque<std::function<void()>> jobs_;
  bool shutting_down_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sorv

#endif  // SORV_TOOLS_REQUEST_POOL_H_
