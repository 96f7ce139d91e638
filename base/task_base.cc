// Worker tasks: one thread per started task.
//
// A thread per task (rather than a fixed pool) is what makes nesting safe:
// a database search task waits for its module's evaluation tasks, and with
// a bounded pool those could wait for a worker that the waiting tasks
// themselves occupy.
#include <system_error>

#include "pelk/base.h"

namespace Pelk {

TaskBase::TaskBase() : m_state(eTaskCreated) {}

TaskBase::~TaskBase() { Wait(); }

void TaskBase::Start() {
  TaskState expected = eTaskCreated;
  if (!m_state.compare_exchange_strong(expected, eTaskStarted)) return;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    try {
      m_thread = std::thread(&TaskBase::Execute, this);
      return;
    } catch (const std::system_error&) {
      // No thread to be had: run the action here rather than not at all.
    }
  }
  Execute();
}

void TaskBase::Execute() {
  m_state.store(eTaskRunning, std::memory_order_release);
  std::string error;
  bool failed = true;
  try {
    RunAction();
    failed = false;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error in worker task.";
  }
  if (failed) {
    {
      std::lock_guard<std::mutex> lock(m_errorMutex);
      m_error = error;
    }
    m_state.store(eTaskFailed, std::memory_order_release);
  } else {
    m_state.store(eTaskEnded, std::memory_order_release);
  }
}

void TaskBase::Wait() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_thread.joinable()) m_thread.join();
}

void TaskBase::WaitAll(std::vector<TaskBase*>& tasks) {
  for (TaskBase* task : tasks) {
    if (task) task->Wait();
  }
}

TaskState TaskBase::GetTaskState() const { return m_state.load(std::memory_order_acquire); }

std::string TaskBase::GetTaskError() const {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_error;
}

}  // namespace Pelk
