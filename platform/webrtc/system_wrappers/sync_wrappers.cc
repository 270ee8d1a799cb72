/*
 * Implements the lock, condition variable and event interfaces on the standard library's
 * primitives; the static Create functions at the end hand out the concrete classes. An event is a
 * flag guarded by `mutex_`, and its optional timer is a thread that calls Set when a deadline
 * passes. The timer has its own mutex and condition variable, so stopping it does not disturb
 * threads in Wait.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "system_wrappers/critical_section_wrapper.h"
#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/rw_lock_wrapper.h"

namespace webrtc {

namespace {

class CriticalSectionPosix : public CriticalSectionWrapper {
 public:
  void Enter() override { mutex_.lock(); }
  void Leave() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Adapts a critical section to the Lockable shape std::condition_variable_any
// expects.
struct CritLockable {
  CriticalSectionWrapper& cs;
  void lock() { cs.Enter(); }
  void unlock() { cs.Leave(); }
};

class ConditionVariablePosix : public ConditionVariableWrapper {
 public:
  // There is no predicate here, so a spurious wake also returns true and callers have to recheck
  // their condition. The wait leaves the section once; if it were entered twice, it would stay
  // locked while sleeping.
  bool SleepCS(CriticalSectionWrapper& crit_sect, unsigned long max_time_ms) override {
    CritLockable lockable{crit_sect};
    // The caller holds the section: adopt it for the wait, keep it after.
    std::unique_lock<CritLockable> lock(lockable, std::adopt_lock);
    bool woken = true;
    if (max_time_ms == WEBRTC_EVENT_INFINITE)
      cv_.wait(lock);
    else
      woken = cv_.wait_for(lock, std::chrono::milliseconds(max_time_ms)) ==
              std::cv_status::no_timeout;
    // Gives up ownership without unlocking; otherwise the destructor would leave a section the
    // caller still expects to hold.
    lock.release();
    return woken;
  }
  void Wake() override { cv_.notify_one(); }
  void WakeAll() override { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

class RWLockPosix : public RWLockWrapper {
 public:
  void AcquireLockExclusive() override { mutex_.lock(); }
  void ReleaseLockExclusive() override { mutex_.unlock(); }
  void AcquireLockShared() override { mutex_.lock_shared(); }
  void ReleaseLockShared() override { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

class EventPosix : public EventWrapper {
 public:
  // The timer thread uses this object's members, so it has to end before they are destroyed.
  ~EventPosix() override { StopTimer(); }

  bool Set() override {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
    cv_.notify_all();
    return true;
  }

  bool Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = false;
    return true;
  }

  EventTypeWrapper Wait(unsigned long max_time) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (max_time == WEBRTC_EVENT_INFINITE) {
      cv_.wait(lock, [this] { return signaled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(max_time),
                             [this] { return signaled_; })) {
      return kEventTimeout;
    }
    // Cleared under the same lock that saw it set, so one Set releases one waiter even though all
    // are notified. Two Sets before a Wait count as one.
    signaled_ = false;
    return kEventSignaled;
  }

  bool StartTimer(bool periodic, unsigned long time) override {
    // The old thread has to be gone first: assigning to a joinable std::thread terminates the
    // process, and clearing `timer_stop_` early could let the old loop carry on.
    StopTimer();
    std::lock_guard<std::mutex> lock(timer_mutex_);
    timer_stop_ = false;
    timer_ = std::thread([this, periodic, time] { TimerLoop(periodic, time); });
    return true;
  }

  bool StopTimer() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(timer_mutex_);
      if (!timer_.joinable())
        return true;
      timer_stop_ = true;
      timer_cv_.notify_all();
      // Moved out so that the join happens without `timer_mutex_`, which the loop needs to
      // reacquire before it can exit.
      t.swap(timer_);
    }
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
    return true;
  }

 private:
  void TimerLoop(bool periodic, unsigned long time) {
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(time);
    std::unique_lock<std::mutex> lock(timer_mutex_);
    while (!timer_stop_) {
      if (timer_cv_.wait_until(lock, due, [this] { return timer_stop_; }))
        break;
      // Runs with `timer_mutex_` held and takes `mutex_` inside it; no method here takes the two
      // in the opposite order.
      Set();
      if (!periodic)
        break;
      // Counted from the previous deadline, not from now: with 20 ms, a set that runs at 23 is
      // still followed by one due at 40.
      due += std::chrono::milliseconds(time);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_ = false;

  std::mutex timer_mutex_;
  std::condition_variable timer_cv_;
  bool timer_stop_ = false;
  std::thread timer_;
};

}  // namespace

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() {
  return new CriticalSectionPosix;
}

ConditionVariableWrapper* ConditionVariableWrapper::CreateConditionVariable() {
  return new ConditionVariablePosix;
}

RWLockWrapper* RWLockWrapper::CreateRWLock() { return new RWLockPosix; }

EventWrapper* EventWrapper::Create() { return new EventPosix; }

int EventWrapper::KeyPressed() { return 0; }

}  // namespace webrtc
