// Typed worker tasks: an action with parameters and a result, run by the
// base layer's TaskBase on a thread of its own.
#ifndef PELK_SORV2_FOUNDATIONS_TASKS_H_
#define PELK_SORV2_FOUNDATIONS_TASKS_H_

#include <vector>

#include "pelk/base.h"

namespace Pelk {

// The work of a task: computes a result from a copy of the parameters.
// Implementations are shared by several tasks at once, so Action must not
// change the action object itself without synchronisation.
template <typename P, typename R>
class TaskAction {
 public:
  virtual ~TaskAction() = default;
  virtual R Action(P params) = 0;
};

// A task that runs `action` on its own copy of `params`.
//
// The action is not owned and must outlive the task. The result is a value
// initialised R (nullptr for a pointer) until the action has run.
// REQUIRES: the task is waited for (Wait, WaitAll or GetResult) before it
// is destroyed.
template <typename P, typename R>
class Task : public TaskBase {
 public:
  Task(TaskAction<P, R>* action, const P& params) : m_action(action), m_params(params) {}
  ~Task() override { Wait(); }

  void RunAction() override { m_result = m_action->Action(m_params); }

  // Waits for the task unless it has ended; throws BaseException code 17
  // with the task's error text when the action failed.
  R GetResult() {
    if (GetTaskState() != eTaskEnded) Wait();
    if (GetTaskState() == eTaskFailed) throw BaseException(eErrTaskFailed, GetTaskError());
    return m_result;
  }

  static void WaitAll(std::vector<Task<P, R>*>& tasks) {
    std::vector<TaskBase*> bases(tasks.begin(), tasks.end());
    TaskBase::WaitAll(bases);
  }

 private:
  TaskAction<P, R>* m_action;  // not owned
  P m_params;
  R m_result{};
};

}  // namespace Pelk

#endif  // PELK_SORV2_FOUNDATIONS_TASKS_H_
