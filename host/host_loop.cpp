/*
 * Keeps callbacks and closures in a queue ordered by due time and lets one thread at a time drain
 * it. The draining thread either alternates runDue() with waitUntil(), or attaches itself and
 * blocks in run() until postQuit(). Tasks are taken out under mutex_ and run after it is released,
 * so a task may post to its own loop without deadlock. A thread-local pointer records the loop of
 * the calling thread.
 */
#include "host/host_loop.h"

#include <vector>

namespace pphost {
namespace {
thread_local HostLoop* t_current = nullptr;
}

HostLoop::~HostLoop() {
  abortPending();
  if (t_current == this) t_current = nullptr;
}

HostLoop* HostLoop::current() { return t_current; }

void HostLoop::setCurrent(HostLoop* loop) { t_current = loop; }

bool HostLoop::post(PP_CompletionCallback callback, int32_t result, int64_t delay_ms) {
  if (!callback.func) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return false;
  Clock::time_point due = now_() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
  // The counter breaks ties: two tasks due at the same instant get keys (t, 5) and (t, 6), so the
  // earlier post runs first and neither displaces the other in the map.
  tasks_.emplace(Key(due, order_++), Task{callback, result, nullptr});
  cv_.notify_all();
  return true;
}

bool HostLoop::postTask(std::function<void()> task, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return false;
  Clock::time_point due = now_() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
  tasks_.emplace(Key(due, order_++), Task{PP_CompletionCallback{nullptr, nullptr, 0}, 0, std::move(task)});
  cv_.notify_all();
  return true;
}

// The caller must hold mutex_. The first key has the earliest due time, so if that lies ahead
// nothing else can be due.
bool HostLoop::popDue(Task* task) {
  if (tasks_.empty() || tasks_.begin()->first.first > now_()) return false;
  *task = std::move(tasks_.begin()->second);
  tasks_.erase(tasks_.begin());
  return true;
}

void HostLoop::runTask(Task& task) {
  if (task.task)
    task.task();
  else
    task.callback.func(task.callback.user_data, task.result);
}

size_t HostLoop::runDue() {
  size_t n = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!popDue(&task)) return n;
    }
    runTask(task);
    ++n;
  }
}

void HostLoop::waitUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!tasks_.empty() && tasks_.begin()->first.first < deadline) deadline = tasks_.begin()->first.first;
  cv_.wait_until(lock, deadline, [&] { return wakeFlag_ || Clock::now() >= deadline; });
  // One wait uses up the flag. A wake() that arrives before the wait is remembered and ends it at
  // once.
  wakeFlag_ = false;
}

void HostLoop::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeFlag_ = true;
  cv_.notify_all();
}

int32_t HostLoop::attachToCurrentThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return PP_ERROR_BADRESOURCE;
  // A thread can serve one loop and a loop has one owner, while attaching again from the owning
  // thread succeeds.
  if (t_current && t_current != this) return PP_ERROR_INPROGRESS;
  if (hasOwner_ && owner_ != std::this_thread::get_id()) return PP_ERROR_INPROGRESS;
  owner_ = std::this_thread::get_id();
  hasOwner_ = true;
  t_current = this;
  return PP_OK;
}

bool HostLoop::attached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hasOwner_;
}

int32_t HostLoop::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasOwner_ || owner_ != std::this_thread::get_id()) return PP_ERROR_WRONG_THREAD;
    if (running_) return PP_ERROR_INPROGRESS;
    running_ = true;
  }
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        // Quit is checked before the queue, so tasks already due stay queued when the loop stops.
        // A quit posted before run() starts makes that run() return at once.
        if (quit_) break;
        if (popDue(&task)) break;
        if (tasks_.empty())
          cv_.wait(lock);
        else
          cv_.wait_until(lock, tasks_.begin()->first.first);
      }
      if (quit_ && !task.task && !task.callback.func) {
        // Clearing both flags lets the owner call run() again, unless the loop was destroyed.
        quit_ = false;
        running_ = false;
        if (destroyed_) {
          hasOwner_ = false;
          if (t_current == this) t_current = nullptr;
        }
        return PP_OK;
      }
    }
    runTask(task);
  }
}

int32_t HostLoop::postQuit(bool shouldDestroy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return PP_ERROR_BADRESOURCE;
  quit_ = true;
  if (shouldDestroy) destroyed_ = true;
  cv_.notify_all();
  return PP_OK;
}

void HostLoop::abortPending() {
  std::vector<Task> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : tasks_) pending.push_back(std::move(entry.second));
    tasks_.clear();
  }
  // The callbacks run without the lock because they may call back into this loop.
  for (Task& task : pending)
    if (task.callback.func) task.callback.func(task.callback.user_data, PP_ERROR_ABORTED);
}

size_t HostLoop::pendingCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

}  // namespace pphost
