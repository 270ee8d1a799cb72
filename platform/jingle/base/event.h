// A settable event with a timed wait.
#ifndef KIT_BASE_EVENT_H_
#define KIT_BASE_EVENT_H_

#include <condition_variable>
#include <mutex>

namespace talk_base {

class Event {
 public:
  static const int kForever = -1;

  Event(bool manual_reset, bool initially_signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits up to `cms` milliseconds of real time (kForever: no limit).
  // Returns true when the event was signalled. An automatic-reset event is
  // reset by the wait that consumes it.
  bool Wait(int cms);

 private:
  const bool manual_reset_;
  bool signaled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace talk_base

#endif  // KIT_BASE_EVENT_H_
