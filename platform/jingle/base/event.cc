/*
 * Keeps a flag under mutex_ and blocks waiters on a condition variable until Set raises it.
 */
#include "base/event.h"

#include <chrono>

namespace talk_base {

Event::Event(bool manual_reset, bool initially_signaled)
    : manual_reset_(manual_reset), signaled_(initially_signaled) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  // Wakes all waiters; with automatic reset the first to retake the lock clears the flag and the
  // others keep waiting.
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool Event::Wait(int cms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (cms < 0) {
    cv_.wait(lock, [this] { return signaled_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(cms), [this] { return signaled_; })) {
    return false;
  }
  if (!manual_reset_)
    signaled_ = false;
  return true;
}

}  // namespace talk_base
