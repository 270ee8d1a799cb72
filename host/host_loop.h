// A host message loop: the main thread's task queue, or a loop the plug-in
// created and attached to one of its threads. Work runs in due-time order,
// then in posting order. Every posted callback runs exactly once: with its
// result, or with PP_ERROR_ABORTED when the loop goes away first.
#ifndef CORVANE_HOST_HOST_LOOP_H_
#define CORVANE_HOST_HOST_LOOP_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ppapi/c/pp_types.h"

namespace pphost {

class HostLoop {
 public:
  using Clock = std::chrono::steady_clock;

  using NowFunction = std::function<Clock::time_point()>;

  HostLoop() = default;
  // Tests drive due times with their own clock.
  explicit HostLoop(NowFunction now) : now_(std::move(now)) {}
  ~HostLoop();
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  // False when the loop was destroyed by PostQuit(should_destroy).
  bool post(PP_CompletionCallback callback, int32_t result, int64_t delay_ms);
  bool postTask(std::function<void()> task, int64_t delay_ms = 0);

  // For the thread that owns the loop: runs what is due now.
  size_t runDue();
  // Sleeps until work is due, wake() is called, or the deadline passes.
  void waitUntil(Clock::time_point deadline);
  void wake();

  // For plug-in loops.
  int32_t attachToCurrentThread();
  int32_t run();
  int32_t postQuit(bool shouldDestroy);
  bool attached() const;

  // Runs every pending callback with PP_ERROR_ABORTED and drops other tasks.
  void abortPending();
  size_t pendingCount();

  // The loop attached to the calling thread, if any.
  static HostLoop* current();
  static void setCurrent(HostLoop* loop);

 private:
  struct Task {
    PP_CompletionCallback callback{nullptr, nullptr, 0};
    int32_t result = 0;
    std::function<void()> task;
  };
  using Key = std::pair<Clock::time_point, uint64_t>;

  bool popDue(Task* task);
  static void runTask(Task& task);

  NowFunction now_ = [] { return Clock::now(); };
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Key, Task> tasks_;
  uint64_t order_ = 0;
  bool wakeFlag_ = false;
  bool quit_ = false;
  bool destroyed_ = false;
  bool running_ = false;
  std::thread::id owner_;
  bool hasOwner_ = false;
};

}  // namespace pphost

#endif
