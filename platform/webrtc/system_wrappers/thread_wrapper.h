// Raw worker threads of the media engines: a run function called again and
// again until it returns false or the thread is stopped.
#ifndef KIT_SYSTEM_WRAPPERS_THREAD_WRAPPER_H_
#define KIT_SYSTEM_WRAPPERS_THREAD_WRAPPER_H_

#include <cstdint>

namespace webrtc {

typedef bool (*ThreadRunFunction)(void*);
typedef void* ThreadObj;

// Placement within the scheduling policy of the thread; see
// ThreadPosix::SchedulingPriority.
enum ThreadPriority {
  kLowestPriority = -2,
  kLowPriority = -1,
  kNormalPriority = 0,
  kAboveNormalPriority = 1,
  kHighPriority = 2,
  kHighestPriority = 3,
};

class ThreadWrapper {
 public:
  // The longest name kept (the kernel shows the first 15 characters).
  enum { kThreadMaxNameLength = 255 };

  virtual ~ThreadWrapper() = default;

  // Not started. `name` may be null.
  static ThreadWrapper* CreateThread(ThreadRunFunction func, ThreadObj obj,
                                     ThreadPriority prio = kNormalPriority,
                                     const char* name = nullptr);
  static uint32_t GetThreadId();

  // Ends the loop after the current call of the run function.
  virtual void SetNotAlive() = 0;
  // Starts the loop; `id` receives the kernel's thread id. False if already
  // started or the thread cannot be created.
  virtual bool Start(unsigned int& id) = 0;
  bool Start() {
    unsigned int id;
    return Start(id);
  }
  virtual bool SetAffinity(const int* processor_numbers, unsigned int amount_of_processors) = 0;
  // Ends the loop and joins the thread (the current run call finishes
  // first). From the thread itself it only ends the loop; a later Stop from
  // another thread still joins.
  virtual bool Stop() = 0;
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_THREAD_WRAPPER_H_
