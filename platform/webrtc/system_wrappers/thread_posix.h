// POSIX implementation of the media engines' worker thread.
#ifndef KIT_SYSTEM_WRAPPERS_THREAD_POSIX_H_
#define KIT_SYSTEM_WRAPPERS_THREAD_POSIX_H_

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>

#include "system_wrappers/thread_wrapper.h"

namespace webrtc {

class ThreadPosix : public ThreadWrapper {
 public:
  static ThreadWrapper* Create(ThreadRunFunction func, ThreadObj obj, ThreadPriority prio,
                               const char* name);
  // The POSIX priority `prio` stands for in a policy whose range is
  // [min, max]: 0 the middle, 1 three below the maximum, 2 two below, 3 one
  // below, -1 a third of the way up from the minimum, -2 one above the
  // minimum; always inside the range.
  static int SchedulingPriority(ThreadPriority prio, int min, int max);

  ~ThreadPosix() override;

  void SetNotAlive() override;
  using ThreadWrapper::Start;
  bool Start(unsigned int& id) override;
  bool SetAffinity(const int* processor_numbers, unsigned int amount_of_processors) override;
  bool Stop() override;

  const std::string& name() const { return name_; }
  ThreadPriority priority() const { return prio_; }

 private:
  ThreadPosix(ThreadRunFunction func, ThreadObj obj, ThreadPriority prio, const char* name);
  static void* StartThread(void* arg);
  void Run();

  ThreadRunFunction run_;
  ThreadObj obj_;
  ThreadPriority prio_;
  std::string name_;
  std::mutex mutex_;  // guards the start/stop state below
  bool started_ = false;
  bool joined_ = false;
  std::atomic<bool> alive_{false};
  pthread_t thread_{};
  std::atomic<unsigned int> tid_{0};
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_THREAD_POSIX_H_
